// The LLM edit request and completion records. Field names and JSON keys
// are a wire format: outside adapters read and write them byte for byte.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "jsonvalue/record.h"

namespace tavrine::llm {

struct SourceFile {
  std::string Path;     // "path": a module path
  std::string Digest;   // "digest": SourceDigest of the content
  std::string Content;  // "content"
};

// An empty path means no selection: start and end 0, expected empty.
struct Selection {
  std::string Path;      // "path"
  int64_t Start = 0;     // "start": byte offsets into the file's content
  int64_t End = 0;       // "end"
  std::string Expected;  // "expected": the bytes of the range
};

struct Request {
  std::string ID;           // "id"
  std::string Instruction;  // "instruction"
  std::string Profile;      // "profile"
  std::string Entry;        // "entry"
  std::vector<SourceFile> Files;  // "files"
  ::tavrine::llm::Selection Selection;  // "selection"
  // "constraints": absent (no key, or null) and empty are told apart, also
  // by the input digest.
  std::optional<std::vector<std::string>> Constraints;
};

struct SourceEdit {
  std::string Path;         // "path"
  int64_t Start = 0;        // "start"
  int64_t End = 0;          // "end"
  std::string Expected;     // "expected": the range as the request holds it
  std::string Replacement;  // "replacement"
};

struct SourceCreate {
  std::string Path;     // "path"
  std::string Content;  // "content"
};

struct SourceDelete {
  std::string Path;            // "path"
  std::string ExpectedDigest;  // "expected-digest"
};

// An absent list of operations and an empty one encode alike (as []).
struct Completion {
  std::string RequestID;     // "request-id"
  std::string Provider;      // "provider"
  std::string Model;         // "model"
  std::string InputDigest;   // "input-digest"
  std::string OutputDigest;  // "output-digest"
  std::string FinishReason;  // "finish-reason"
  std::string Summary;       // "summary"
  std::vector<SourceEdit> Edits;      // "edits"
  std::vector<SourceCreate> Creates;  // "creates"
  std::vector<SourceDelete> Deletes;  // "deletes"
};

void describeJson(jsonvalue::Fields& f, SourceFile& r);
void describeJson(jsonvalue::Fields& f, Selection& r);
void describeJson(jsonvalue::Fields& f, Request& r);
void describeJson(jsonvalue::Fields& f, SourceEdit& r);
void describeJson(jsonvalue::Fields& f, SourceCreate& r);
void describeJson(jsonvalue::Fields& f, SourceDelete& r);
void describeJson(jsonvalue::Fields& f, Completion& r);

}  // namespace tavrine::llm
