/*
 * Ties the members of each record to their JSON keys, with one describeJson overload per type
 * serving both encoding and decoding. The canonical texts in digest.cpp are written from these
 * lists, in the order of the add calls. Renaming, reordering or adding a key therefore changes the
 * digests as well as the wire format.
 */
#include "llm/records.h"

namespace tavrine::llm {

void describeJson(jsonvalue::Fields& f, SourceFile& r) {
  f.add("path", r.Path).add("digest", r.Digest).add("content", r.Content);
}

void describeJson(jsonvalue::Fields& f, Selection& r) {
  f.add("path", r.Path).add("start", r.Start).add("end", r.End).add("expected", r.Expected);
}

void describeJson(jsonvalue::Fields& f, Request& r) {
  f.add("id", r.ID)
      .add("instruction", r.Instruction)
      .add("profile", r.Profile)
      .add("entry", r.Entry)
      .add("files", r.Files)
      .add("selection", r.Selection)
      .add("constraints", r.Constraints);
}

void describeJson(jsonvalue::Fields& f, SourceEdit& r) {
  f.add("path", r.Path)
      .add("start", r.Start)
      .add("end", r.End)
      .add("expected", r.Expected)
      .add("replacement", r.Replacement);
}

void describeJson(jsonvalue::Fields& f, SourceCreate& r) {
  f.add("path", r.Path).add("content", r.Content);
}

void describeJson(jsonvalue::Fields& f, SourceDelete& r) {
  f.add("path", r.Path).add("expected-digest", r.ExpectedDigest);
}

// The "output-digest" key stays in the text that OutputDigest hashes, with an empty value, since
// only the member is cleared.
void describeJson(jsonvalue::Fields& f, Completion& r) {
  f.add("request-id", r.RequestID)
      .add("provider", r.Provider)
      .add("model", r.Model)
      .add("input-digest", r.InputDigest)
      .add("output-digest", r.OutputDigest)
      .add("finish-reason", r.FinishReason)
      .add("summary", r.Summary)
      .add("edits", r.Edits)
      .add("creates", r.Creates)
      .add("deletes", r.Deletes);
}

}  // namespace tavrine::llm
