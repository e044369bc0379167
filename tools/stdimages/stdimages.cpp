// Writes the syntax image of each standard module, for the compiler to load
// in place of parsing the module's text in every process.
//
//   tavrine_stdimages BASE OUTPUT_DIR FILE...
//
// Each FILE under BASE gets, under OUTPUT_DIR/<its path under BASE>:
//   .image               the whole tree;
//   .declarations.image  the tree without the bodies of its functions, and
//   .bodies              a bundle with, for each top-level form in order,
//                        the image of a module holding that form whole
//                        when its body was left out, and nothing otherwise,
// so that a compilation reads only the bodies it lowers. A module whose
// parse reports a problem gets empty files, so that compiling it parses its
// text and reports the problem as ever.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "phase0/syntax/reader.h"
#include "phase0/syntax/syntax_clone.h"
#include "phase0/syntax/syntax_image.h"
#include "support/byte_bundle.h"
#include "support/files.h"

namespace {

bool writeFile(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out << bytes;
  return static_cast<bool>(out);
}

// A function whose body is read only when it is lowered.
bool bodyLeftOut(const tavrine::phase0::Form& form) {
  std::string_view head = form.Head();
  bool def = head == "def" || (head == "async" && form.terms.size() >= 2 && form.terms[1].text == "def");
  return def && !form.children.empty();
}

struct images {
  std::string whole, declarations, bodies;
};

images imagesOf(const tavrine::phase0::Module& module, size_t sourceBytes) {
  using tavrine::phase0::Module;
  images out;
  out.whole = tavrine::phase0::WriteSyntaxImage(module, sourceBytes);
  Module declarations;
  declarations.span = module.span;
  std::vector<std::string> bodies;
  for (const auto& form : module.forms) {
    declarations.forms.push_back(tavrine::phase0::cloneForm(form));
    std::string body;
    if (bodyLeftOut(form)) {
      declarations.forms.back().children.clear();
      Module whole;
      whole.span = module.span;
      whole.forms.push_back(tavrine::phase0::cloneForm(form));
      body = tavrine::phase0::WriteSyntaxImage(whole, sourceBytes);
      // A tree too deep for an image is read from its text, whole.
      if (body.empty()) return {};
    }
    bodies.push_back(std::move(body));
  }
  out.declarations = tavrine::phase0::WriteSyntaxImage(declarations, sourceBytes);
  out.bodies = tavrine::support::WriteByteBundle(bodies);
  if (out.whole.empty() || out.declarations.empty()) return {};
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: tavrine_stdimages BASE OUTPUT_DIR FILE...\n";
    return 2;
  }
  const std::filesystem::path base = argv[1], output = argv[2];
  for (int i = 3; i < argc; ++i) {
    const std::filesystem::path file = argv[i];
    auto read = tavrine::files::readFile(file.string());
    if (!read) {
      std::cerr << "stdimages: cannot read " << file << "\n";
      return 1;
    }
    const std::string& text = *read;
    tavrine::phase0::ParseResult parsed = tavrine::phase0::Parse(text);
    images written;
    if (parsed.diagnostics.empty() && parsed.module) written = imagesOf(*parsed.module, text.size());
    const std::filesystem::path target = output / std::filesystem::relative(file, base);
    for (auto [suffix, bytes] : {std::pair{".image", &written.whole}, std::pair{".declarations.image", &written.declarations},
                                 std::pair{".bodies", &written.bodies}}) {
      std::filesystem::path path = target;
      path += suffix;
      if (!writeFile(path, *bytes)) {
        std::cerr << "stdimages: cannot write " << path << "\n";
        return 1;
      }
    }
  }
  return 0;
}
