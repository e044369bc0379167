// Expanding a module one written top-level form at a time, so that a run
// over an edited text takes over what its unchanged forms made before.
//
// A form's expansion reads the form's own text, where it stands (through
// the spans it carries and a transformer that asks for them), the macros
// of the run, the tables of the modules (imports, selections, exports and
// declared names) and, through the transformer session, the syntax-phase
// code of the run. The key of a form is its text, its column and a digest
// of everything else the run can read, but for the places of the module's
// other forms; the spans of what it made are moved with the form, and an
// expansion that read a position is kept for no other place.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "expander/expander.h"
#include "expander/module_unit.h"
#include "phase0/syntax/syntax_tree.h"

namespace tavrine::expander {

using namespace tavrine::phase0;

// Whether the unit's forms may be expanded and kept one at a time: it has a
// text its forms were read from, no top-level binding form (whose names
// the forms after it would see), and no module of the run imports it at
// the syntax phase (whose transformers would run its code).
bool expandsFormByForm(const moduleUnit& unit, std::string_view text, bool importedForSyntax);

// The names a unit's top-level forms declare (macroDeclarationNames) and a
// digest of them. With `textDigest` (the digest of the text the unit was
// read from, or empty for a standard module) they are kept for the
// process: every check of a project asks for those of every module.
struct DeclaredNames {
  std::shared_ptr<const std::vector<std::string>> names;
  std::string digest;
};
DeclaredNames declaredNames(const moduleUnit& unit, const std::string* textDigest);

// What the expansion of any form of the run reads beside the form itself:
// for each unit of the units form by form (`byForm`), its tables, declared
// names and macro and syntax-phase forms as written where they stand; for
// each other unit its whole text (`digests[i]`, empty for a standard
// module, whose text is the one built in).
std::string expansionRunContext(const std::vector<moduleUnit>& units, const std::vector<std::string_view>& texts,
                                const std::vector<std::string>& digests, const std::vector<bool>& byForm,
                                const std::vector<std::string>& declared);

// The key of one written form of the unit named `module` in a run of
// `context`; the form's span must lie in `text`.
std::string expansionFormKey(std::string_view context, const std::string& module, std::string_view text,
                             const Form& form);

// Whether every place the forms carry lies inside `within` (or is the zero
// span), so that the forms move with it; false for a held form.
bool placesWithin(const std::vector<Form>& forms, const Span& within);

// Copies of `forms` with every place moved by `offset` bytes and `lines`
// lines (the columns stay: the text they came from is the same).
std::vector<Form> movedForms(const std::vector<Form>& forms, int32_t offset, int32_t lines);

}  // namespace tavrine::expander
