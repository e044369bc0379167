/*
 * Turns a CSS colour text into one that Tk can read. The entry point trims and lowercases the
 * text, then sends it by its first character either to the hexadecimal reader or to the reader of
 * rgb() and hsl(). Both work out channels from 0 to 255 and an alpha from 0 to 1, which meet in
 * one place that blends them and writes six digits. A reader that cannot make sense of its text
 * returns nothing, and the trimmed original is then handed back.
 */
#include "tavrine/desktop/gui_colours.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <optional>
#include <vector>

#include "support/unicode.h"

namespace tavrine::desktop {

namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Knows only lower case letters, so the text must have been through lower first.
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::string hexColour(double red, double green, double blue, double alpha) {
  // Laid over white, as on a page.
  auto channel = [&](double c) {
    // At alpha 0.5 black gives 0 + 127.5, which is rounded to 128 and written as 80.
    double v = std::clamp(c, 0.0, 255.0) * alpha + 255.0 * (1.0 - alpha);
    return static_cast<int>(std::lround(std::clamp(v, 0.0, 255.0)));
  };
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out = "#";
  for (double c : {red, green, blue}) {
    int v = channel(c);
    out += kDigits[v / 16];
    out += kDigits[v % 16];
  }
  return out;
}

// "#rgb", "#rgba", "#rrggbb", "#rrggbbaa".
std::optional<std::string> fromHex(std::string_view text) {
  std::string_view digits = text.substr(1);
  for (char c : digits)
    if (hexDigit(c) < 0) return std::nullopt;
  std::array<double, 4> v{0, 0, 0, 255};
  if (digits.size() == 3 || digits.size() == 4) {
    // One digit stands for a doubled one: a is 10 * 17 = 170, which is aa.
    for (size_t i = 0; i < digits.size(); ++i) v[i] = hexDigit(digits[i]) * 17;
  } else if (digits.size() == 6 || digits.size() == 8) {
    // Six digits are already what Tk takes, so they go back unconverted.
    if (digits.size() == 6) return std::string(text);
    for (size_t i = 0; i < 4; ++i) v[i] = hexDigit(digits[2 * i]) * 16 + hexDigit(digits[2 * i + 1]);
  } else {
    return std::nullopt;
  }
  return hexColour(v[0], v[1], v[2], v[3] / 255.0);
}

// One argument of rgb() or hsl(): a number, a percentage when `percent`
// is set (its number then comes as a fraction of `scale`).
std::optional<double> argument(std::string_view word, double percentScale) {
  word = unicode::trimSpace(word);
  bool percent = word.ends_with('%');
  if (percent) word.remove_suffix(1);
  if (word.ends_with("deg")) word.remove_suffix(3);
  double x = 0;
  auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), x, std::chars_format::general);
  // The whole word must be a finite number: 12px, inf or an empty word is refused.
  if (word.empty() || ec != std::errc() || end != word.data() + word.size() || !std::isfinite(x)) return std::nullopt;
  // 50% gives 127.5 for a channel with scale 255 and 0.5 for an alpha with scale 1.
  return percent ? x / 100.0 * percentScale : x;
}

// The arguments of "name(a, b, c[, d])" or "name(a b c[ / d])".
std::optional<std::vector<std::string_view>> arguments(std::string_view text) {
  size_t open = text.find('(');
  if (open == std::string_view::npos || !text.ends_with(')')) return std::nullopt;
  std::string_view inside = text.substr(open + 1, text.size() - open - 2);
  std::vector<std::string_view> parts;
  size_t at = 0;
  // Any run of separators parts two arguments, so both spellings go through one loop. Stopping at
  // a fifth part is enough to refuse the text.
  while (at < inside.size() && parts.size() <= 4) {
    size_t end = inside.find_first_of(", /", at);
    if (end == std::string_view::npos) end = inside.size();
    if (end > at) parts.push_back(inside.substr(at, end - at));
    at = end + 1;
  }
  if (parts.size() != 3 && parts.size() != 4) return std::nullopt;
  return parts;
}

double hueToChannel(double p, double q, double t) {
  if (t < 0) t += 1;
  if (t > 1) t -= 1;
  if (t < 1.0 / 6) return p + (q - p) * 6 * t;
  if (t < 0.5) return q;
  if (t < 2.0 / 3) return p + (q - p) * (2.0 / 3 - t) * 6;
  return p;
}

std::optional<std::string> fromFunction(std::string_view text) {
  const bool hsl = text.starts_with("hsl");
  // Only the first three letters are compared, so rgba() and hsla() come through too.
  if (!hsl && !text.starts_with("rgb")) return std::nullopt;
  auto parts = arguments(text);
  if (!parts) return std::nullopt;
  double alpha = 1;
  if (parts->size() == 4) {
    auto a = argument((*parts)[3], 1.0);
    if (!a) return std::nullopt;
    alpha = std::clamp(*a, 0.0, 1.0);
  }
  if (!hsl) {
    std::array<double, 3> c{};
    for (size_t i = 0; i < 3; ++i) {
      auto v = argument((*parts)[i], 255.0);
      if (!v) return std::nullopt;
      c[i] = *v;
    }
    return hexColour(c[0], c[1], c[2], alpha);
  }
  auto h = argument((*parts)[0], 360.0);
  auto s = argument((*parts)[1], 1.0);
  auto l = argument((*parts)[2], 1.0);
  if (!h || !s || !l) return std::nullopt;
  // fmod keeps the sign, so -90 gives -0.25, and adding 1 turns it into 0.75.
  double hue = std::fmod(*h, 360.0) / 360.0;
  if (hue < 0) hue += 1;
  double sat = std::clamp(*s, 0.0, 1.0), light = std::clamp(*l, 0.0, 1.0);
  // p and q are the lowest and highest channel values. For hsl(120, 100%, 50%) q is 1 and p is 0,
  // so green gets 255 while red and blue get 0.
  double q = light < 0.5 ? light * (1 + sat) : light + sat - light * sat;
  double p = 2 * light - q;
  return hexColour(255 * hueToChannel(p, q, hue + 1.0 / 3), 255 * hueToChannel(p, q, hue),
                   255 * hueToChannel(p, q, hue - 1.0 / 3), alpha);
}

}  // namespace

std::string nativeGUIColour(std::string_view css) {
  const std::string text = lower(unicode::trimSpace(css));
  if (text == "transparent") return {};
  if (text.starts_with('#')) {
    if (auto hex = fromHex(text)) return *hex;
  } else if (auto fn = fromFunction(text)) {
    return *fn;
  }
  return std::string(unicode::trimSpace(css));
}

}  // namespace tavrine::desktop
