// Module preparation: the data, derived once per module and shared
// read-only by every run, that lets the machine take shorter paths with the
// same results, messages, positions and instruction counts.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "bytecode/module.h"
#include "bytecode/vm/prepared_families.h"

namespace tavrine::bytecode::vm {

// Takes a validated module and returns it prepared (the decoder's hook);
// with options, without the prepared forms of the families they switch off.
Module Prepare(Module m);
Module Prepare(Module m, const PrepareOptions& options);
// The module an executor with these options runs: `module` itself, or for a
// prepared module whose prepared code was made with other options, a copy
// whose prepared code and traits are made with these.
std::shared_ptr<const Module> withPreparedFamilies(std::shared_ptr<const Module> module, const PrepareOptions& options);

// Whether the prepared constant registers (and static vector literals)
// still describe the module's constants and code; empty data is current.
bool preparedConstantRegistersCurrent(const Module& m);
bool preparedStaticVectorsCurrent(const Module& m);
// Whether the prepared function traits still describe the code; the loop
// relies on them to run without testing the instruction index.
bool preparedTraitsCurrent(const Module& m);
// Whether the prepared code is still what preparation makes of the code.
bool preparedCodeCurrent(const Module& m);

// Per-instruction flags of one function, or nothing when none is set.
// A collection move lets a MAP or FILTER build its result in the storage
// of its input: set where the instruction before made the input vector,
// the function has no jumps, and nothing after reads the input register.
std::optional<std::vector<bool>> prepareCollectionMoves(const Function& f);
// An ephemeral string vector is consumed at once (by a STRING_JOIN, MAP or
// FILTER with only constant loads into other registers between).
std::optional<std::vector<bool>> prepareEphemeralStringVectors(const Function& f);
// CONCAT_STRING instructions whose first operand register is overwritten or
// never read again: the machine may append to that string in place.
std::optional<std::vector<bool>> prepareConcatAppends(const Function& f);
// Int texts read only by an interpolation: 1 on a STRINGIFY that may leave
// an Int as it is for the one CONCAT_STRING slot that reads it and where it
// dies; on a CONCAT_STRING, a bit for each window slot (of the first
// kIntTextSlots) that may so hold an Int, whose digits are then the piece.
constexpr int32_t kIntTextSlots = 8;
std::optional<std::vector<uint8_t>> prepareIntTexts(const Function& f);

// A fresh-patch merge is a DICT_MERGE into its own patch register C right
// after the MAKE_DICT that wrote C, with no jump landing on the merge: the
// patch may then become the result in place.
std::optional<std::vector<bool>> prepareFreshPatchMerges(const Function& f);
// Collection updates (append, concatenation, replacement, dictionary put,
// record `with`) into another register than their source register B,
// where B is never read again: an unshared source may then be changed in
// place and moved to the destination.
std::optional<std::vector<bool>> prepareDeadSourceUpdates(const Function& f);
// Direct calls none of whose argument registers is read after the call:
// the arguments may move into the callee's frame instead of being copied,
// so a collection passed on stays unshared and updates in place there.
std::optional<std::vector<uint64_t>> prepareDeadCallArguments(const Function& f);
std::optional<std::vector<bool>> prepareDeadMoveSources(const Function& f);
// VECTOR_GET and RECORD_FIELD_WITH instructions after which (the read) or
// before which (the update) a generic vector may drop its hold on the
// element the register has, because the slot is written back before any
// instruction reads the vector again (prepare_slot_takes.cpp). A mark is
// kSlotTakeMark | vector register << 8 | index register; 0: none.
inline constexpr uint64_t kSlotTakeMark = uint64_t{1} << 16;
std::optional<std::vector<uint64_t>> prepareSlotTakes(const Function& f);

// Flags the instructions some JUMP, JUMP_FALSE or INT_COMPARE_JUMP_FALSE
// lands on (one flag per instruction, plus one past the end).
std::vector<bool> jumpTargets(const Function& f);

// Fills `viewDescriptors` (a slot per constant named by a MAKE_VIEW) and
// `hasStylesheetViews`.
void prepareViewDescriptors(Module& m);

}  // namespace tavrine::bytecode::vm
