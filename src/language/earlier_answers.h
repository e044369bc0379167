// What hover and completion read of a snapshot of the files, built once and
// kept (an editor asks them of one snapshot again and again), and their
// answers about a later text of one document read from that snapshot while
// the later text's own indexes are not built yet: a document of megabytes
// takes a second to read and index after each edit, and a hover beside it
// should not wait for that. Such an answer is given only where the edit
// cannot have changed it: the edit adds or removes blank lines between
// top-level forms, or stays inside the body of one function whose every
// parameter and result are written (so that nothing else reads its body),
// and the position asked about lies outside the lines it touches. Inside
// that function, completion reads the function as it now stands with the
// rest of the earlier view, for a word that is no variable's member.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "language/service.h"

namespace tavrine::language {

class Project;  // name_model.h

// An edit between an earlier and a later text of one file: the bytes
// [start, earlierEnd) of the earlier became [start, laterEnd) of the later.
// `guardStart`..`guardEnd` (earlier offsets, the end on a newline or the
// text's end) are the lines whose answers may have changed: those the edit
// touches, or the whole function whose body it changed.
struct SettledEdit {
  int64_t start = 0;
  int64_t earlierEnd = 0;
  int64_t laterEnd = 0;
  int64_t lineShift = 0;
  int64_t guardStart = 0;
  int64_t guardEnd = 0;
  // An edit inside a function's body: that function as it now reads,
  // parsed on its own from `functionStart` (of both texts), where its spans
  // count from.
  std::shared_ptr<const phase0::ParseResult> function;
  int64_t functionStart = 0;
  int64_t shift() const { return laterEnd - earlierEnd; }
  // Where an offset of the later text was in the earlier; nothing inside
  // the guarded lines.
  std::optional<int64_t> earlierOffset(int64_t later) const;
  // Where a span of the earlier text is in the later; nothing for one that
  // reaches into the guarded lines.
  std::optional<Span> laterSpan(const Span& earlier) const;
};

// The edit from `earlier` (whose parse is `parsed`) to `later` when it is
// one of those above and the earlier text was read without a fault;
// nothing otherwise.
std::optional<SettledEdit> settledEdit(std::string_view earlier, const phase0::ParseResult& parsed,
                                       std::string_view later);

// One snapshot's parses and indexes for hover and completion. Used by one
// thread at a time (it may be handed from one to another).
class EditorView {
 public:
  // `files` must live as long as the view; `owner` is held to keep them.
  EditorView(const Files& files, std::shared_ptr<const void> owner);
  ~EditorView();
  EditorView(const EditorView&) = delete;
  EditorView& operator=(const EditorView&) = delete;

  const Files& files() const;
  // Builds what hover and completion read of `path` and of the files it
  // may list; false when `cancel` was raised first.
  bool warm(const std::string& path, const Cancellation& cancel);
  // HoverAt and Completions over the view's files.
  std::optional<Hover> hover(const std::string& path, int64_t offset);
  std::vector<Completion> completions(const std::string& path, int64_t offset);
  // The same answers about `later`, files equal to the view's but for the
  // text of `path`, at an offset of that text: nothing when they cannot be
  // read from the view (see above). `laterOwner` keeps `later` and tells
  // it apart: the edit is worked out once per owner and path.
  std::optional<std::optional<Hover>> hoverAfter(const Files& later, const std::shared_ptr<const void>& laterOwner,
                                                 const std::string& path, int64_t offset);
  std::optional<std::vector<Completion>> completionsAfter(const Files& later,
                                                          const std::shared_ptr<const void>& laterOwner,
                                                          const std::string& path, int64_t offset);

 private:
  const SettledEdit* editTo(const Files& later, const std::shared_ptr<const void>& laterOwner,
                            const std::string& path);
  // `read` of the view at the earlier offset of `offset` in `later`, with
  // the edit: nothing when the edit or the offset is not settled, or the
  // answer needed the checker's inference.
  template <typename Read>
  auto answerAfter(const Files& later, const std::shared_ptr<const void>& laterOwner, const std::string& path,
                   int64_t offset, Read read) -> std::optional<decltype(read(std::declval<const SettledEdit&>(), 0))>;
  struct editedText {
    std::shared_ptr<const void> owner;  // held, so that no other files take its place
    std::string path;
    std::optional<SettledEdit> edit;
  };
  const Files& files_;
  std::shared_ptr<const void> owner_;
  std::unique_ptr<Project> project_;
  std::optional<editedText> edited_;
};

}  // namespace tavrine::language
