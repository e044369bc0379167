#include "language/cache.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <functional>
#include <mutex>

#include "language/service.h"
#include "check/session/check_memory.h"
#include "check/session/session.h"
#include "phase0/syntax/reader.h"
#include "support/bounded_cache.h"
#include "support/sha256.h"

namespace tavrine::language {

namespace {

// Where a text's parse is looked for: a quick hash of the text and its
// length. Every request looks up every file of the project, so the key is
// not the SHA-256 digest (which costs more than the rest of a small
// request); a hit is confirmed by comparing the whole text.
struct TextKey {
  size_t hash = 0;
  size_t size = 0;
  auto operator<=>(const TextKey&) const = default;
};
TextKey textKey(std::string_view text) { return {std::hash<std::string_view>{}(text), text.size()}; }

// A glance at a text: its length and a hash of a few hundred of its bytes
// (the first, the last and some spread between). An edit looks every file
// of the project up several times, each lookup hashing the whole text; the
// glance finds the entry of a text seen before at a fraction of that. It
// only points: the whole text is still compared, and a text the glance
// finds nothing for, or another text for, is looked up by its whole hash.
using Glance = TextKey;
constexpr size_t kGlanceEnds = 128;
constexpr size_t kGlancePieces = 16;
constexpr size_t kGlancePiece = 16;
constexpr size_t kGlanceBytes = 2 * kGlanceEnds + kGlancePieces * kGlancePiece;

Glance glanceOf(std::string_view text) {
  if (text.size() <= 2 * kGlanceBytes) return textKey(text);
  std::array<char, kGlanceBytes> seen;
  char* at = seen.data();
  auto take = [&](size_t from, size_t n) { at = std::copy_n(text.data() + from, n, at); };
  take(0, kGlanceEnds);
  take(text.size() - kGlanceEnds, kGlanceEnds);
  const size_t span = text.size() - kGlancePiece;
  for (size_t i = 0; i < kGlancePieces; ++i) take(span / (kGlancePieces + 1) * (i + 1), kGlancePiece);
  return {std::hash<std::string_view>{}(std::string_view(seen.data(), seen.size())), text.size()};
}

struct parseEntry {
  std::string source;
  sha256::Digest digest;  // of `source`, made once with the parse
  ParsePtr result;
  size_t bytes = 0;
  Glance glance;  // of `source`
};

struct ParseCache {
  std::mutex lock;
  // Oldest first, by count and by bytes; the newest parse stays even when
  // it alone is over the budget.
  BoundedCache<TextKey, parseEntry> entries{{.count = kParseCacheLimit, .bytes = kParseCacheBytes, .noteFreed = true}};
  // By glance, the key of the text last found under it; never more than
  // the entries.
  std::map<Glance, TextKey> glanced;

  // Under the lock: the entry of `text` that its glance points to.
  const parseEntry* glancedEntry(const Glance& glance, std::string_view text) const {
    auto pointed = glanced.find(glance);
    if (pointed == glanced.end()) return nullptr;
    const parseEntry* found = entries.find(pointed->second);
    return found && found->source == text ? found : nullptr;
  }
  // Under the lock: the entry of `text` under its whole key, which its
  // glance points to from now on.
  const parseEntry* keyedEntry(const TextKey& key, const Glance& glance, std::string_view text) {
    const parseEntry* found = entries.find(key);
    if (!found || found->source != text) return nullptr;
    glanced.insert_or_assign(glance, key);
    return found;
  }
  // Under the lock, before an entry goes: its glance no longer points to it.
  void forget(const TextKey& key, const parseEntry& entry) {
    auto pointed = glanced.find(entry.glance);
    if (pointed != glanced.end() && pointed->second == key) glanced.erase(pointed);
  }
};

ParseCache& parseCache() {
  static ParseCache* cache = new ParseCache();  // lives to the end of the process
  return *cache;
}

struct ModuleIssueCache {
  std::mutex lock;
  struct Kept {
    std::vector<ModuleIssue> issues;
    size_t bytes = 0;
  };
  // The newest stays even when it alone is over the budget.
  BoundedCache<std::string, Kept> entries{{.bytes = kModuleIssueBytes, .noteFreed = true}};
};

ModuleIssueCache& moduleIssueCache() {
  static ModuleIssueCache* cache = new ModuleIssueCache();  // lives to the end of the process
  return *cache;
}

std::atomic<uint64_t> issueMisses{0};

std::atomic<uint64_t> misses{0};

std::atomic<uint64_t> released{0};

// A parse that counts, when the last holder lets it go, that one did: what
// is kept of a parse may be dropped the moment the parse is gone, and the
// count tells whether any went since it last looked.
struct releasingParse {
  explicit releasingParse(phase0::ParseResult made) : parse(std::move(made)) {}
  ~releasingParse() { released.fetch_add(1, std::memory_order_release); }
  releasingParse(const releasingParse&) = delete;
  releasingParse& operator=(const releasingParse&) = delete;
  phase0::ParseResult parse;
};
std::atomic<uint64_t> signatureMisses{0};

struct SignatureCache {
  std::mutex lock;
  BoundedCache<std::string, CheckedSignatures> entries{{.count = kSignatureCacheLimit}};
};

SignatureCache& signatureCache() {
  static SignatureCache* cache = new SignatureCache();
  return *cache;
}

}  // namespace

ParsePtr parseLanguage(std::string_view text, const Cancellation* cancel) {
  return parseLanguageText(text, cancel).parse;
}

sha256::Digest textDigest(std::string_view text) {
  const Glance glance = glanceOf(text);
  ParseCache& cache = parseCache();
  {
    std::lock_guard guard(cache.lock);
    if (const parseEntry* found = cache.glancedEntry(glance, text)) return found->digest;
  }
  const TextKey key = textKey(text);
  {
    std::lock_guard guard(cache.lock);
    if (const parseEntry* found = cache.keyedEntry(key, glance, text)) return found->digest;
  }
  return sha256::digest(text);
}

ParsedText parseLanguageText(std::string_view text, const Cancellation* cancel) {
  const Glance glance = glanceOf(text);
  ParseCache& cache = parseCache();
  {
    std::lock_guard guard(cache.lock);
    if (const parseEntry* found = cache.glancedEntry(glance, text)) return {found->digest, found->result};
  }
  const TextKey key = textKey(text);
  {
    std::lock_guard guard(cache.lock);
    if (const parseEntry* found = cache.keyedEntry(key, glance, text)) return {found->digest, found->result};
  }
  misses.fetch_add(1, std::memory_order_relaxed);
  if (cancel && cancel->stopped()) return {};
  const sha256::Digest digest = sha256::digest(text);
  phase0::ParseOptions options;
  options.cancel = cancel;
  phase0::ParseResult parse = phase0::Parse(text, options);
  // Stopped at any point of the reading: the module may be partial.
  if (cancel && cancel->stopped()) return {};
  auto held = std::make_shared<const releasingParse>(std::move(parse));
  ParsePtr result(held, &held->parse);
  const size_t bytes = parseBytes(*result) + 2 * text.size();  // the tree, the kept text and its copy
  std::vector<ParsePtr> evicted;  // freed outside the lock
  {
    std::lock_guard guard(cache.lock);
    auto gone = [&](const TextKey& k, parseEntry& e) {
      cache.forget(k, e);
      evicted.push_back(std::move(e.result));
    };
    // Another text under the same key (or the same text parsed by another
    // request meanwhile) is replaced.
    cache.entries.assign(key, parseEntry{std::string(text), digest, result, bytes, glance}, bytes, gone);
    cache.glanced.insert_or_assign(glance, key);
    cache.entries.trim(gone);
  }
  return {digest, result};
}

ParsePtr forgetParse(std::string_view text) {
  ParseCache& cache = parseCache();
  const Glance glance = glanceOf(text);
  ParsePtr dropped;
  auto drop = [&](const TextKey& key) {
    cache.entries.erase(key, [&](const TextKey& k, parseEntry& e) {
      cache.forget(k, e);
      dropped = std::move(e.result);
    });
  };
  {
    // Where the glance points, the text's whole hash is not needed: that
    // of a document of megabytes is milliseconds, at every change.
    std::lock_guard guard(cache.lock);
    if (cache.glancedEntry(glance, text)) {
      const TextKey key = cache.glanced.at(glance);  // a copy: dropping the entry drops the glance
      drop(key);
      return dropped;
    }
  }
  const TextKey key = textKey(text);
  std::lock_guard guard(cache.lock);
  const parseEntry* found = cache.entries.find(key);
  if (found && found->source == text) drop(key);
  return dropped;
}

size_t parseBytes(const phase0::ParseResult& parse) {
  auto text = [](const std::string& s) { return s.capacity() > 15 ? s.capacity() + 1 : 0; };
  size_t n = sizeof parse + parse.diagnostics.capacity() * sizeof(phase0::Diagnostic);
  if (!parse.module) return n;
  n += parse.module->forms.capacity() * sizeof(phase0::Form);
  // An explicit stack of forms and terms still to count: trees as deep as
  // the reader allows never recurse here.
  std::vector<const phase0::Form*> forms;
  std::vector<const phase0::Term*> terms;
  for (const phase0::Form& form : parse.module->forms) forms.push_back(&form);
  while (!forms.empty() || !terms.empty()) {
    if (!forms.empty()) {
      const phase0::Form* form = forms.back();
      forms.pop_back();
      n += form->terms.capacity() * sizeof(phase0::Term) + form->children.capacity() * sizeof(phase0::Form) + 32;
      for (const phase0::Term& t : form->terms) terms.push_back(&t);
      for (const phase0::Form& child : form->children) forms.push_back(&child);
      continue;
    }
    const phase0::Term* term = terms.back();
    terms.pop_back();
    n += text(term->text) + term->items.capacity() * sizeof(phase0::Term);
    if (term->hasDetails()) {
      n += 128;
      for (const std::string& part : term->partList()) n += sizeof part + text(part);
      for (const phase0::StringPart& part : term->stringParts()) {
        n += sizeof part + text(part.text);
        if (part.expr) {
          n += sizeof(phase0::Form);
          forms.push_back(part.expr.get());
        }
      }
    }
    if (term->expr) {
      n += sizeof(phase0::Form);
      forms.push_back(term->expr.get());
    }
    for (const phase0::Term& item : term->items) terms.push_back(&item);
  }
  return n;
}

check::CheckMemory& checkMemory() {
  static check::CheckMemory* memory = new check::CheckMemory(kCheckMemoryBytes);  // lives to the end of the process
  return *memory;
}

namespace {

// The session of the last check, whose teardown waits until the caller has
// answered (see DropFinishedChecks). Never destroyed, as the other caches:
// a session torn down after them at exit would release into them.
struct FinishedCheck {
  std::mutex lock;
  std::unique_ptr<check::Session> session;
};

FinishedCheck& finishedCheck() {
  static FinishedCheck* finished = new FinishedCheck();  // lives to the end of the process
  return *finished;
}

}  // namespace

std::vector<phase0::Diagnostic> checkFiles(std::string_view entry, const std::map<std::string, std::string>& files,
                                           bool requireApp, const std::vector<std::string>& arguments,
                                           const std::map<std::string, check::ReadText>* read,
                                           const Cancellation* cancel) {
  check::CheckOptions options;
  options.read = read;
  options.cancel = cancel;
  options.parse = [](std::string_view text) -> std::shared_ptr<const phase0::ParseResult> {
    return parseLanguage(text);
  };
  options.memory = &checkMemory();
  std::unique_ptr<check::Session> finished;
  options.finished = &finished;
  std::vector<phase0::Diagnostic> diagnostics = check::CheckFiles(entry, files, requireApp, arguments, options);
  // The session waits for DropFinishedChecks; one left waiting from an
  // earlier check is torn down here, so at most one ever waits.
  {
    FinishedCheck& waiting = finishedCheck();
    std::lock_guard guard(waiting.lock);
    std::swap(waiting.session, finished);
  }
  return diagnostics;
}

void DropFinishedChecks() {
  std::unique_ptr<check::Session> finished;
  {
    FinishedCheck& waiting = finishedCheck();
    std::lock_guard guard(waiting.lock);
    finished = std::move(waiting.session);
  }
}

std::vector<ModuleIssue> cachedModuleIssues(const std::string& key,
                                            const std::function<std::vector<ModuleIssue>()>& compute) {
  ModuleIssueCache& cache = moduleIssueCache();
  {
    std::lock_guard guard(cache.lock);
    if (const auto* found = cache.entries.find(key)) return found->issues;
  }
  issueMisses.fetch_add(1, std::memory_order_relaxed);
  std::vector<ModuleIssue> issues = compute();
  auto text = [](const std::string& s) { return s.capacity() > 15 ? s.capacity() + 1 : 0; };
  size_t bytes = 2 * key.size() + 128 + issues.capacity() * sizeof(ModuleIssue);
  for (const ModuleIssue& issue : issues) bytes += text(issue.code) + text(issue.message);
  std::vector<ModuleIssueCache::Kept> evicted;  // freed after the lock is released
  std::lock_guard guard(cache.lock);
  auto [kept, fresh] = cache.entries.insert(key, ModuleIssueCache::Kept{issues, bytes}, bytes,
                                            [&](const std::string&, ModuleIssueCache::Kept& k) {
                                              evicted.push_back(std::move(k));
                                            });
  return fresh ? issues : kept->issues;
}

uint64_t moduleIssueMisses() { return issueMisses.load(std::memory_order_relaxed); }

uint64_t parsesReleased() { return released.load(std::memory_order_acquire); }

uint64_t parseLanguageMisses() { return misses.load(std::memory_order_relaxed); }

uint64_t inferredSignatureMisses() { return signatureMisses.load(std::memory_order_relaxed); }

std::string workspaceAnalysisKey(const std::map<std::string, sha256::Digest>& digests, const std::string& entry,
                                 const std::string& document, bool application,
                                 const std::vector<std::string>& arguments) {
  sha256::Hasher h;
  h.field(entry);
  h.field(document);
  h.field(application ? "true" : "false");
  // The number of arguments, so that the arguments and the files cannot
  // trade places.
  h.field(std::to_string(arguments.size()));
  for (const std::string& argument : arguments) h.field(argument);
  for (const auto& [path, digest] : digests) {
    h.field(path);
    h.field(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
  }
  return sha256::toHex(h.finish());
}

std::string workspaceAnalysisKey(const Files& files, const std::string& entry, const std::string& document,
                                 bool application, const std::vector<std::string>& arguments) {
  std::map<std::string, sha256::Digest> digests;
  for (const auto& [path, text] : files) digests.emplace(path, textDigest(text));
  return workspaceAnalysisKey(digests, entry, document, application, arguments);
}

CheckedSignatures checkedInferredSignatures(const Files& files, const std::string& entry) {
  std::map<std::string, sha256::Digest> digests;
  for (const auto& [path, text] : files) digests.emplace(path, textDigest(text));
  return checkedInferredSignatures(files, digests, entry);
}

namespace {
// How many InferenceRefused live on this thread, and whether a look-up
// was refused while one did.
thread_local int refusals = 0;
thread_local bool refusedLookUp = false;
}  // namespace

InferenceRefused::InferenceRefused() : outer_(refusedLookUp) {
  ++refusals;
  refusedLookUp = false;
}

InferenceRefused::~InferenceRefused() {
  --refusals;
  refusedLookUp = outer_ || refusedLookUp;
}

bool InferenceRefused::asked() const { return refusedLookUp; }

CheckedSignatures checkedInferredSignatures(const Files& files, const std::map<std::string, sha256::Digest>& digests,
                                            const std::string& entry) {
  if (refusals > 0) {
    refusedLookUp = true;
    return {};
  }
  std::string key = workspaceAnalysisKey(digests, entry, std::string("\0inferred-signatures", 20), false, {});
  SignatureCache& cache = signatureCache();
  {
    std::lock_guard guard(cache.lock);
    if (const CheckedSignatures* found = cache.entries.find(key)) return *found;
  }
  signatureMisses.fetch_add(1, std::memory_order_relaxed);
  InferredSignatures inferred = inferFunctionSignatures(entry, files);
  CheckedSignatures fresh;
  fresh.valid = inferred.diagnostics.empty();
  fresh.signatures = std::make_shared<const std::map<std::string, InferredFunctionSignature>>(
      inferred.signatures ? std::move(*inferred.signatures) : std::map<std::string, InferredFunctionSignature>{});
  std::vector<CheckedSignatures> evicted;  // freed after the lock is released
  std::lock_guard guard(cache.lock);
  return *cache.entries
              .insert(std::move(key), fresh, 0,
                      [&](const std::string&, CheckedSignatures& old) { evicted.push_back(std::move(old)); })
              .first;
}

}  // namespace tavrine::language
