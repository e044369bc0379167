// Short texts live inside the String object, longer ones in a buffer of
// their own, and substrings in their source's bytes. Every way of making or
// changing a String gives the same text at every size around the inline
// limit, owned bytes stay terminated, and Strings made and dropped in any
// order across slabs and threads never share a block.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "value/plain.h"

namespace tavrine::value {
namespace {

constexpr size_t kLimit = String::kInlineBytes;

// Texts at the sizes where the representation changes, ASCII and with a
// two-byte character straddling the inline limit.
std::vector<std::string> boundaryTexts() {
  std::vector<std::string> out;
  for (size_t n : {size_t{0}, size_t{1}, size_t{15}, size_t{16}, kLimit - 1, kLimit, kLimit + 1, size_t{200}})
    out.push_back(std::string(n, 'x'));
  out.push_back(std::string(kLimit - 1, 'x') + "\u00e9");  // the second byte is one past the limit
  out.push_back(std::string(kLimit - 2, 'x') + "\u00e9");  // ends exactly at the limit
  return out;
}

void expectText(const String& s, const std::string& text, const std::string& label) {
  EXPECT_EQ(s.text(), text) << label;
  EXPECT_EQ(s.size(), text.size()) << label;
  if (s.ownsBytes()) {
    EXPECT_EQ(s.text().data()[s.size()], '\0') << label << ": owned bytes are terminated";
  }
}

TEST(StringRepresentation, EveryMakerGivesTheTextAtEverySize) {
  for (const std::string& text : boundaryTexts()) {
    const std::string label = "size " + std::to_string(text.size());
    expectText(*make<String>(text), text, label + " from a std::string");
    std::string_view halves[] = {std::string_view(text).substr(0, text.size() / 2),
                                 std::string_view(text).substr(text.size() / 2)};
    expectText(*make<String>(std::span<const std::string_view>(halves), text.size()), text, label + " from pieces");
    Ref<String> filled = make<String>(String::Uninitialized{}, text.size());
    std::copy(text.begin(), text.end(), filled->ownedBytes());
    expectText(*filled, text, label + " written in place");
    expectText(*Value(makeStringOf(text)).as<String>(), text, label + " copied from a view");
  }
}

TEST(StringRepresentation, InPlaceChangesCrossTheLimitBothWays) {
  for (const std::string& start : boundaryTexts()) {
    for (const std::string& tail : {std::string("y"), std::string("\u00e9"), std::string(kLimit, 'z')}) {
      const std::string label = std::to_string(start.size()) + " + " + std::to_string(tail.size());
      Ref<String> s = make<String>(start);
      s->appendOwned(tail);
      expectText(*s, start + tail, label);
      s->appendOwned(tail);  // again, from whichever form the first append left
      expectText(*s, start + tail + tail, label + " twice");
      s->assignOwned(start);
      expectText(*s, start, label + " assigned back");
      s->assignOwned(tail);
      expectText(*s, tail, label + " assigned the tail");
    }
  }
}

TEST(StringRepresentation, SubstringsShareTheirSourceAndOutliveItsOtherHolders) {
  for (const std::string& text : boundaryTexts()) {
    Ref<String> source = make<String>(text);
    std::string_view middle = source->text().substr(text.size() / 3, text.size() / 3);
    Ref<String> slice = make<String>(source, middle);
    source = nullptr;  // the slice keeps it alive
    EXPECT_FALSE(slice->ownsBytes());
    EXPECT_EQ(slice->text().data(), middle.data());
    EXPECT_EQ(slice->text(), std::string_view(text).substr(text.size() / 3, text.size() / 3));
  }
}

// More Strings than a thread keeps freed blocks of and than one slab holds,
// dropped out of order, on this thread and another, and made again.
TEST(StringRepresentation, BlocksAreNeverSharedAcrossSlabsAndThreads) {
  constexpr size_t kCount = 3000;
  auto made = [](const std::string& prefix) {
    std::vector<Ref<String>> out;
    for (size_t i = 0; i < kCount; ++i) out.push_back(make<String>(prefix + std::to_string(i)));
    return out;
  };
  auto expectIntact = [](const std::vector<Ref<String>>& strings, const std::string& prefix) {
    std::set<const String*> distinct;
    for (size_t i = 0; i < strings.size(); ++i) {
      if (!strings[i]) continue;
      EXPECT_EQ(strings[i]->text(), prefix + std::to_string(i));
      distinct.insert(strings[i].get());
    }
    return distinct;
  };
  std::vector<Ref<String>> first = made("first ");
  for (size_t i = 0; i < kCount; i += 2) first[i] = nullptr;  // every other one
  std::vector<Ref<String>> second = made("a longer prefix past the inline limit ");
  std::vector<Ref<String>> third;
  std::thread worker([&] {
    for (size_t i = 1; i < kCount; i += 4) first[i] = nullptr;  // freed on the worker
    third = made("worker ");
  });
  worker.join();
  std::set<const String*> all;
  auto a = expectIntact(first, "first ");
  auto b = expectIntact(second, "a longer prefix past the inline limit ");
  auto c = expectIntact(third, "worker ");
  all.insert(a.begin(), a.end());
  all.insert(b.begin(), b.end());
  all.insert(c.begin(), c.end());
  EXPECT_EQ(all.size(), a.size() + b.size() + c.size());
  third.clear();  // made on a thread that has ended
  second.clear();
  std::vector<Ref<String>> again = made("again ");
  expectIntact(again, "again ");
  expectIntact(first, "first ");
}

}  // namespace
}  // namespace tavrine::value
