/*
 * Prints syntax trees as source text, with spacing of its own instead of the original layout. The
 * public functions each make a string, hand it to the appending helpers and return it. Those
 * helpers call one another: a term that holds further terms, such as a group, a vector or a string
 * with embedded expressions, goes back to the list printer, and the block printer adds line ends
 * and indentation for child forms. No state is kept between calls.
 */
#include "phase0/syntax/render.h"

#include <span>

#include "phase0/syntax/type_reference.h"
#include "support/utf8.h"

namespace tavrine::phase0 {
namespace {

void appendTerm(std::string& out, const Term& term);

void appendTerms(std::string& out, std::span<const Term> terms, size_t from = 0) {
  for (size_t i = from; i < terms.size(); ++i) {
    if (i > from) out += ' ';
    appendTerm(out, terms[i]);
  }
}

// Braces are escaped because a bare { in a string's text would read as the start of an embedded
// expression.
void appendEscaped(std::string& out, std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      switch (c) {
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '{': out += "\\{"; break;
        case '}': out += "\\}"; break;
        default: out += static_cast<char>(c); break;
      }
      ++i;
      continue;
    }
    // An invalid sequence is replaced, not copied. The loop advances by the decoded length, so it
    // needs that to be at least one even for bad bytes.
    utf8::Decoded d = utf8::decode(text, i);
    if (d.valid) out.append(text.substr(i, d.length));
    else utf8::append(out, utf8::kReplacement);
    i += d.length;
  }
}

void appendString(std::string& out, const Term& term) {
  // A triple-quote string is written as it stands, without escapes or indentation. A form made of
  // just such a string does not come here from appendBlock, which indents its lines.
  if (term.multiline) {
    out += "\"\"\"\n";
    out += term.text;
    out += "\n\"\"\"";
    return;
  }
  out += '"';
  // When there are parts, they are printed and term.text is ignored. A part without an expr is
  // literal text.
  if (!term.stringParts().empty()) {
    for (const StringPart& part : term.stringParts()) {
      if (part.expr) {
        // The reader decodes \" and \\ inside the braces before reading the
        // expression, so a nested string's quotes must be written escaped or
        // the line would end the outer string (or start a comment) there.
        std::string inner;
        appendTerms(inner, part.expr->terms);
        out += '{';
        // The expression (f "a") thus comes out as {(f \"a\")}.
        for (char c : inner) {
          if (c == '"' || c == '\\') out += '\\';
          out += c;
        }
        out += '}';
      } else {
        appendEscaped(out, part.text);
      }
    }
  } else {
    appendEscaped(out, term.text);
  }
  out += '"';
}

void appendTerm(std::string& out, const Term& term) {
  switch (term.kind) {
    case TermKind::Path:
      out += term.text;
      // Parameters are printed as a vector after the name, so a path read as f<T> comes out as f
      // [T]. That is the notation normalizeGenericDeclaration folds back in a declaration.
      if (!term.typeParameters().empty()) {
        out += " [";
        for (size_t i = 0; i < term.typeParameters().size(); ++i) {
          if (i) out += ' ';
          out += term.typeParameters()[i];
        }
        out += ']';
      }
      return;
    case TermKind::Keyword:
      out += ':';
      out += term.text;
      return;
    case TermKind::String:
      appendString(out, term);
      return;
    case TermKind::Group:
      out += '(';
      if (term.expr) appendTerms(out, term.expr->terms);
      out += ')';
      return;
    case TermKind::Vector:
      out += '[';
      appendTerms(out, term.items);
      out += ']';
      return;
    case TermKind::Annotation:
      out += term.text;
      out += ": ";
      out += renderTypeName(term.typeName());
      return;
    case TermKind::ReturnAnnotation:
      out += "-> ";
      out += renderTypeName(term.typeName());
      return;
    // Numbers, booleans and nil print their stored text, so a number keeps the spelling it was
    // read with.
    default:
      out += term.text;
      return;
  }
}

void appendIndent(std::string& out, int indent) { out.append(static_cast<size_t>(indent), ' '); }

// Each line ends with a line feed. The last child is walked in the loop, so
// a long folded chain costs no stack.
void appendBlock(std::string& out, const Form& form, int indent) {
  const Form* f = &form;
  for (;;) {
    if (isMultilineStringForm(*f)) {
      appendIndent(out, indent);
      out += "\"\"\"\n";
      std::string_view text = f->terms.front().text;
      // Writes one more line than there are line feeds: "a\nb" gives two lines, and an empty text
      // gives one line of indentation. The break must come before remove_prefix, since npos + 1
      // wraps to 0 and the loop would not end.
      for (;;) {
        size_t nl = text.find('\n');
        appendIndent(out, indent);
        out += text.substr(0, nl);
        out += '\n';
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
      }
      appendIndent(out, indent);
      out += "\"\"\"\n";
    } else {
      appendIndent(out, indent);
      appendTerms(out, f->terms);
      out += '\n';
    }
    if (f->children.empty()) return;
    for (size_t i = 0; i + 1 < f->children.size(); ++i) appendBlock(out, f->children[i], indent + 2);
    f = &f->children.back();
    indent += 2;
  }
}

}  // namespace

// A multiline string that stands among other terms does not count; appendBlock prints such a form
// as an ordinary line of terms.
bool isMultilineStringForm(const Form& form) {
  return form.terms.size() == 1 && form.terms.front().kind == TermKind::String && form.terms.front().multiline;
}

std::string renderTermMode(const Term& term) {
  std::string out;
  appendTerm(out, term);
  return out;
}

std::string renderStringMode(const Term& term) {
  std::string out;
  appendString(out, term);
  return out;
}

std::string renderFormTermsMode(const Form& form) {
  std::string out;
  appendTerms(out, form.terms);
  return out;
}

// The first term is skipped, never read. A form with one term gives the head alone, without a
// trailing blank.
std::string renderFormTermsWithHead(const Form& form, std::string_view head) {
  std::string out(head);
  if (form.terms.size() > 1) {
    out += ' ';
    appendTerms(out, form.terms, 1);
  }
  return out;
}

std::string renderGeneratedForm(const Form& form, int indent) {
  std::string out;
  appendBlock(out, form, indent);
  // appendBlock ends its last line with a line feed, which this function's result leaves out.
  if (!out.empty()) out.pop_back();
  return out;
}

std::string renderForms(const std::vector<Form>& forms) {
  std::string out;
  for (size_t i = 0; i < forms.size(); ++i) {
    // The block before has already ended its own line, so one more line feed makes the blank line.
    if (i) out += '\n';
    appendBlock(out, forms[i], 0);
  }
  return out;
}

std::string escapeStringText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  appendEscaped(out, text);
  return out;
}

}  // namespace tavrine::phase0
