#pragma once
// Named sizes of the interface, so that screens say what a text or a button
// is rather than repeating pixel numbers. Logical pixels.

namespace pos {

// The type scale.
enum class FontSize : int {
  tiny = 11,
  caption = 12,
  small = 13,
  body = 14,
  emphasis = 15,
  subtitle = 16,
  titleSmall = 17,
  title = 18,
  titleMedium = 19,
  titleLarge = 20,
  headlineSmall = 22,
  headline = 24,
  display = 26,
  displayMedium = 28,
  displayLarge = 30,
};
constexpr int pixels(FontSize size) { return static_cast<int>(size); }

// Heights of the button family.
enum class ButtonSize : int { compact = 38, regular = 44, large = 52 };
constexpr int pixels(ButtonSize size) { return static_cast<int>(size); }

namespace metrics {
inline constexpr int kIconSmall = 18;
inline constexpr int kIconRegular = 20;
inline constexpr int kIconMedium = 22;
inline constexpr int kIconLarge = 24;
inline constexpr int kRadiusCard = 12;
inline constexpr int kRadiusBanner = 10;
}  // namespace metrics

}  // namespace pos
