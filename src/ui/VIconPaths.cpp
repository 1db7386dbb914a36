/*
 * Turns icon names and vocabulary symbols into vector paths and paints them into an ImGui draw
 * list. The drawings are short path texts in a constant table, and a second table lets system
 * names borrow one of them. On first use the texts are parsed into a cache that lasts as long as
 * the process, with an array of pointers into it for finding an icon by symbol without hashing a
 * name. Name lookups resolve borrowed names first and then search the cache, while the path texts
 * and name lists come from the tables and need no parsing.
 */
#include "ui/VIconPaths.h"

#include <array>
#include <unordered_map>
#include <utility>

namespace velorama::ui {

namespace {

// One entry of the drawing table. Both views refer to string literals, which last as long as the
// program, so they can be handed to callers and used as map keys without a copy.
struct Drawing {
    // Names should be unique. If one were repeated, the first entry would win both in the parsed
    // cache and in the search for path text, so a second drawing under the same name would never
    // be seen.
    std::string_view name;
    // SVG path commands: M moves, L, H and V draw lines, C and Q curves, A an elliptical arc, and
    // Z closes the piece; the lower-case a gives its end relative to the current point, and y
    // grows downward. "M6 6H18V18H6Z" is a square from (6, 6) to (18, 18). A circle is written as
    // two half arcs, because an arc that ends where it starts draws nothing: "M3 12a9 9 0 1 0 18
    // 0a9 9 0 1 0 -18 0Z" runs from (3, 12) to (21, 12) and back, with radius 9 about (12, 12).
    std::string_view path;
};

// Drawn on a 24-unit square, kept inside 2…22 so a stroke and its smoothing
// stay within the icon's square.
constexpr Drawing drawings[] = {
    // The vocabulary's own drawings.
    {"pulse", "M2.5 12H6L9 5L15 19L18 12H21.5"},
    {"sidebar-simple", "M3 5H21V19H3ZM9 5V19"},
    {"squares-four", "M4 4H10V10H4ZM14 4H20V10H14ZM4 14H10V20H4ZM14 14H20V20H14Z"},
    {"cube", "M12 3L20 7.5V16.5L12 21L4 16.5V7.5ZM4 7.5L12 12L20 7.5M12 12V21"},
    {"waveform", "M3 10V14M6.5 7V17M10 4V20M13.5 8V16M17 5V19M20.5 10V14"},
    {"microphone", "M9 6a3 3 0 0 1 6 0V11a3 3 0 0 1 -6 0ZM5.5 11a6.5 6.5 0 0 0 13 0M12 17.5V21"},
    {"microphone-slash", "M9 6a3 3 0 0 1 6 0V11a3 3 0 0 1 -6 0ZM5.5 11a6.5 6.5 0 0 0 13 0M12 17.5V21M4 3L20 21"},
    {"faders-horizontal", "M3 7H21M3 17H21M7 5H10V9H7ZM14 15H17V19H14Z"},
    {"sliders-horizontal", "M3 7H13M17 7H21M15 4.5V9.5M3 17H7M11 17H21M9 14.5V19.5"},
    {"monitor", "M3 4H21V16H3ZM12 16V20M8 20H16"},
    {"gear", "M5.5 12a6.5 6.5 0 1 0 13 0a6.5 6.5 0 1 0 -13 0ZM9.2 12a2.8 2.8 0 1 0 5.6 0a2.8 2.8 0 1 0 -5.6 0ZM18.5 12L21.3 12M16.6 16.6L18.58 18.58M12 18.5L12 21.3M7.4 16.6L5.42 18.58M5.5 12L2.7 12M7.4 7.4L5.42 5.42M12 5.5L12 2.7M16.6 7.4L18.58 5.42"},
    {"question", "M3 12a9 9 0 1 0 18 0a9 9 0 1 0 -18 0ZM9.2 9.5a2.9 2.9 0 1 1 4.2 2.6C12.5 12.6 12 13.3 12 14.5M11.3 17.3a0.7 0.7 0 1 0 1.4 0a0.7 0.7 0 1 0 -1.4 0Z"},
    {"keyboard", "M2.5 6H21.5V18H2.5ZM6 10H7M9.5 10H10.5M13.5 10H14.5M17 10H18M8 14.5H16"},
    {"magnifying-glass", "M4 10.5a6.5 6.5 0 1 0 13 0a6.5 6.5 0 1 0 -13 0ZM15.2 15.2L20.5 20.5"},
    {"heart", "M12 20C12 20 3 14.5 3 8.8A4.5 4.5 0 0 1 12 7A4.5 4.5 0 0 1 21 8.8C21 14.5 12 20 12 20Z"},
    {"square-half", "M4 4H20V20H4ZM12 4V20M12 8H20M12 12H20M12 16H20"},
    {"snowflake", "M12 2.5V21.5M3.8 7.25L20.2 16.75M3.8 16.75L20.2 7.25M9.5 4L12 6.5L14.5 4M9.5 20L12 17.5L14.5 20"},
    {"lightning", "M13.5 2.5L5 13.5H11.5L10.5 21.5L19 10.5H12.5Z"},
    {"airplay", "M7 17H4V4H20V17H17M12 15L17 21H7Z"},
    {"trend-up", "M3 18L9.5 11.5L13.5 15.5L21 8M15 8H21V14"},
    {"arrow-down", "M12 3V21M5.5 14.5L12 21L18.5 14.5"},
    {"waveform-slash", "M3 10V14M6.5 7V17M10 4V20M13.5 8V16M17 5V19M20.5 10V14M3 3L21 21"},
    {"skip-forward", "M6 5V19L17 12ZM19 5V19"},
    {"skip-back", "M18 5V19L7 12ZM5 5V19"},
    {"caret-up", "M5 15L12 8L19 15"},
    {"caret-down", "M5 9L12 16L19 9"},
    {"dots-six-vertical", "M8.3 6a0.7 0.7 0 1 0 1.4 0a0.7 0.7 0 1 0 -1.4 0ZM14.3 6a0.7 0.7 0 1 0 1.4 0a0.7 0.7 0 1 0 -1.4 0ZM8.3 12a0.7 0.7 0 1 0 1.4 0a0.7 0.7 0 1 0 -1.4 0ZM14.3 12a0.7 0.7 0 1 0 1.4 0a0.7 0.7 0 1 0 -1.4 0ZM8.3 18a0.7 0.7 0 1 0 1.4 0a0.7 0.7 0 1 0 -1.4 0ZM14.3 18a0.7 0.7 0 1 0 1.4 0a0.7 0.7 0 1 0 -1.4 0Z"},
    {"cube-transparent", "M12 3L20 7.5V16.5L12 21L4 16.5V7.5ZM4 7.5L12 12L20 7.5M12 12V21M12 3V12M4 16.5L12 12L20 16.5"},
    {"broadcast", "M10 12a2 2 0 1 0 4 0a2 2 0 1 0 -4 0ZM8 8a5.66 5.66 0 0 0 0 8M16 8a5.66 5.66 0 0 1 0 8M5.5 5.5a9.19 9.19 0 0 0 0 13M18.5 5.5a9.19 9.19 0 0 1 0 13"},
    {"monitor-play", "M3 4H21V16H3ZM12 16V20M8 20H16M10 7.5V12.5L14 10Z"},
    {"device-mobile", "M7 2.5H17V21.5H7ZM11 18.5H13"},
    {"device-tablet", "M4.5 3H19.5V21H4.5ZM10.5 18H13.5"},
    {"laptop", "M5 5H19V15H5ZM2.5 18.5H21.5"},
    {"stack-plus", "M12 3L21 8L12 13L3 8ZM3 12L12 17L14 15.9M3 16L12 21L14 19.9M18.5 14.5V20.5M15.5 17.5H21.5"},
    {"lock-key", "M4.5 10H19.5V21H4.5ZM8 10V7a4 4 0 0 1 8 0V10M10.7 14.5a1.3 1.3 0 1 0 2.6 0a1.3 1.3 0 1 0 -2.6 0ZM12 15.8V18"},
    {"stack", "M12 3L21 8L12 13L3 8ZM3 12L12 17L21 12M3 16L12 21L21 16"},
    {"piano-keys", "M3 3H21V21H3ZM8 3V21M16 3V21M12 14V21M6.5 3V14H9.5V3M14.5 3V14H17.5V3"},
    {"check-circle", "M3 12a9 9 0 1 0 18 0a9 9 0 1 0 -18 0ZM8 12.5L11 15.5L16.5 9.5"},
    {"circle", "M3 12a9 9 0 1 0 18 0a9 9 0 1 0 -18 0Z"},
    {"warning-circle", "M3 12a9 9 0 1 0 18 0a9 9 0 1 0 -18 0ZM12 7V13M11.3 16.5a0.7 0.7 0 1 0 1.4 0a0.7 0.7 0 1 0 -1.4 0Z"},
    {"x", "M6 6L18 18M18 6L6 18"},
    {"plus", "M12 4V20M4 12H20"},
    {"trash-simple", "M4 6H20M9 6V3.5H15V6M6 6L7 20.5H17L18 6M10 10V16.5M14 10V16.5"},
    {"copy-simple", "M8 8H20V20H8ZM16 8V4H4V16H8"},
    {"eye", "M2.5 12C5 7.3 8.4 5.5 12 5.5C15.6 5.5 19 7.3 21.5 12C19 16.7 15.6 18.5 12 18.5C8.4 18.5 5 16.7 2.5 12ZM9 12a3 3 0 1 0 6 0a3 3 0 1 0 -6 0Z"},
    {"eye-slash", "M2.5 12C5 7.3 8.4 5.5 12 5.5C15.6 5.5 19 7.3 21.5 12C19 16.7 15.6 18.5 12 18.5C8.4 18.5 5 16.7 2.5 12ZM9 12a3 3 0 1 0 6 0a3 3 0 1 0 -6 0ZM4 3L20 21"},
    {"lock-simple", "M4.5 10H19.5V21H4.5ZM8 10V7a4 4 0 0 1 8 0V10"},
    {"lock-simple-open", "M4.5 10H19.5V21H4.5ZM8 10V7a4 4 0 0 1 7.7 -1.5"},
    {"text-t", "M5 4.5H19M12 4.5V20M9 20H15"},
    {"image-square", "M3.5 3.5H20.5V20.5H3.5ZM3.5 16L9 10.5L15 16.5M13 14.5L15.5 12L20.5 17M14 8a1.5 1.5 0 1 0 3 0a1.5 1.5 0 1 0 -3 0Z"},
    {"video", "M2.5 6H16V18H2.5ZM16 10L21.5 7V17L16 14"},
    {"arrow-counter-clockwise", "M4.5 9.3A8 8 0 1 1 6.3 17.7M4.5 4.3V9.3H9.5"},
    {"arrow-clockwise", "M19.5 9.3A8 8 0 1 0 17.7 17.7M19.5 4.3V9.3H14.5"},
    {"floppy-disk", "M4 4H17L20 7V20H4ZM8 4V9H15V4M7 20V14H17V20"},
    {"folder-open", "M3 19V5H9L11 7H18V10M3 19L6 10H21.5L18.5 19Z"},
    {"export", "M8 9H5V21H19V9H16M12 14V3M8 6.5L12 2.5L16 6.5"},
    {"folder", "M3 19V5H9L11 7H21V19Z"},
    {"play", "M7 4V20L20 12Z"},
    {"pause", "M6.5 4H10V20H6.5ZM14 4H17.5V20H14Z"},
    {"corners-out", "M15 4H20V9M9 4H4V9M15 20H20V15M9 20H4V15M20 4L14.5 9.5M4 4L9.5 9.5M20 20L14.5 14.5M4 20L9.5 14.5"},
    {"corners-in", "M14 4V10H20M10 4V10H4M14 20V14H20M10 20V14H4"},
    {"cube-focus", "M3 8V3H8M16 3H21V8M21 16V21H16M8 21H3V16M12 6.5L17 9.2V14.8L12 17.5L7 14.8V9.2ZM7 9.2L12 12L17 9.2M12 12V17.5"},
    {"power", "M12 3V11M7 6A8 8 0 1 0 17 6"},
    {"city", "M3 21H21M4 21V9H9V21M9 21V4H15V21M15 21V12H20V21M11.5 7.5H12.5M11.5 11H12.5M11.5 14.5H12.5"},
    {"dots-three", "M5.3 12a0.7 0.7 0 1 0 1.4 0a0.7 0.7 0 1 0 -1.4 0ZM11.3 12a0.7 0.7 0 1 0 1.4 0a0.7 0.7 0 1 0 -1.4 0ZM17.3 12a0.7 0.7 0 1 0 1.4 0a0.7 0.7 0 1 0 -1.4 0Z"},
    {"atom", "M3 12a9 3.5 0 1 0 18 0a9 3.5 0 1 0 -18 0ZM7.5 4.21A9 3.5 60 1 0 16.5 19.79A9 3.5 60 1 0 7.5 4.21ZM7.5 19.79A9 3.5 -60 1 0 16.5 4.21A9 3.5 -60 1 0 7.5 19.79ZM11.3 12a0.7 0.7 0 1 0 1.4 0a0.7 0.7 0 1 0 -1.4 0Z"},
    {"path", "M5 17.5C5 11 19 13 19 6.5M3.5 19a1.5 1.5 0 1 0 3 0a1.5 1.5 0 1 0 -3 0ZM17.5 5a1.5 1.5 0 1 0 3 0a1.5 1.5 0 1 0 -3 0Z"},
    {"waves", "M3 7C6 4.5 9 4.5 12 7C15 9.5 18 9.5 21 7M3 12C6 9.5 9 9.5 12 12C15 14.5 18 14.5 21 12M3 17C6 14.5 9 14.5 12 17C15 19.5 18 19.5 21 17"},
    {"rocket", "M12 2.5C16 5.5 16.5 10.5 15.5 15H8.5C7.5 10.5 8 5.5 12 2.5ZM8.5 15L5.5 18V13L8 10.5M15.5 15L18.5 18V13L16 10.5M10.5 18.5L12 21.5L13.5 18.5M10.5 9a1.5 1.5 0 1 0 3 0a1.5 1.5 0 1 0 -3 0Z"},
    {"wind", "M3 9H14.5A2.5 2.5 0 1 0 12 6.5M3 13H18.5A2.5 2.5 0 1 1 16 15.5M3 17H9"},
    {"speaker-high", "M3 9H7L12 4.5V19.5L7 15H3ZM15.5 9a4 4 0 0 1 0 6M18.5 6a8 8 0 0 1 0 12"},
    {"flower-lotus", "M12 19C8 15 8 9 12 4C16 9 16 15 12 19ZM12 19C8 19 3.5 16 3 10C6 10 8.5 11.5 9.5 13M12 19C16 19 20.5 16 21 10C18 10 15.5 11.5 14.5 13"},
    {"buildings", "M2.5 21H21.5M4 21V4H13V21M13 10H20V21M7 8H10M7 12H10M7 16H10M16 14H17M16 17.5H17"},
    {"wave-triangle", "M2.5 12L6.5 6.5L14.5 17.5L18.5 12H21.5"},
    {"person-arms-spread", "M10 5a2 2 0 1 0 4 0a2 2 0 1 0 -4 0ZM4 9H20M12 9V14M12 14L8.5 21M12 14L15.5 21"},
    {"stairs", "M3 20H7.5V15.5H12V11H16.5V6.5H21"},
    {"cloud-lightning", "M7.5 13H17A3.5 3.5 0 0 0 17.3 6A5.5 5.5 0 0 0 6.7 6.1A3.5 3.5 0 0 0 7.5 13ZM13 13L10.5 17H14L11.5 21"},
    {"head-circuit", "M19 20.5V16.5H20.5L21.5 12.5L19.5 11.5C19.5 6.5 16 3 11 3C6.5 3 3.5 6.5 3.5 10.5C3.5 13 4.5 14.8 6.5 16V20.5M9 8H13V12H16M9 12V14M8.3 8a0.7 0.7 0 1 0 1.4 0a0.7 0.7 0 1 0 -1.4 0ZM15.3 12a0.7 0.7 0 1 0 1.4 0a0.7 0.7 0 1 0 -1.4 0Z"},
    {"bird", "M3 12C6 12 8 10 9.5 7C11.5 11 14 12 16 12L21 9.5L19 13.5C17.5 17 14 19 10 19C7 19 4.5 16 3 12Z"},
    {"sun-horizon", "M2.5 17H21.5M7 17A5 5 0 0 1 17 17M12 4V7M4.5 9L6.5 11M19.5 9L17.5 11M6 20.5H18"},
    {"aperture", "M3 12a9 9 0 1 0 18 0a9 9 0 1 0 -18 0ZM12 8L20.97 11.22M15.46 10L17.16 19.37M15.46 14L8.2 20.16M12 16L3.03 12.78M8.54 14L6.84 4.63M8.54 10L15.8 3.84"},
    {"planet", "M6.5 12a5.5 5.5 0 1 0 11 0a5.5 5.5 0 1 0 -11 0ZM3.39 16.01A9.5 3 -25 1 0 20.61 7.99A9.5 3 -25 1 0 3.39 16.01Z"},
    {"tree-structure", "M3 9.5H8V14.5H3ZM16 3.5H21V8.5H16ZM16 15.5H21V20.5H16ZM8 12H12M12 6V18M12 6H16M12 18H16"},
    {"drop", "M12 3C12 3 5.5 10 5.5 14.5A6.5 6.5 0 0 0 18.5 14.5C18.5 10 12 3 12 3Z"},
    {"diamond", "M12 3L21 12L12 21L3 12Z"},
    {"seal", "M12 3L13.94 4.76L16.5 4.21L17.3 6.7L19.79 7.5L19.24 10.06L21 12L19.24 13.94L19.79 16.5L17.3 17.3L16.5 19.79L13.94 19.24L12 21L10.06 19.24L7.5 19.79L6.7 17.3L4.21 16.5L4.76 13.94L3 12L4.76 10.06L4.21 7.5L6.7 6.7L7.5 4.21L10.06 4.76ZM8.5 12L11 14.5L15.5 9.5"},
    {"crown-simple", "M3.5 7L7.5 16H16.5L20.5 7L15.5 11L12 4.5L8.5 11ZM7 19.5H17"},
    {"tree", "M12 21V15.5M12 16.5L9 13.5M12 3C8 3 5 6 5 9.5C5 13 8 15.5 12 15.5C16 15.5 19 13 19 9.5C19 6 16 3 12 3Z"},
    {"moon-stars", "M19.5 14.5A8 8 0 0 1 9.5 4.5A8 8 0 1 0 19.5 14.5ZM17 3V7M15 5H19"},
    {"cloud-rain", "M7.5 13H17A3.5 3.5 0 0 0 17.3 6A5.5 5.5 0 0 0 6.7 6.1A3.5 3.5 0 0 0 7.5 13ZM8.5 16L7 19M12.5 16L11 19M16.5 16L15 19"},
    {"mountains", "M2.5 20L9 8L13 14.5L15.5 11L21.5 20ZM14.5 5.5a1.5 1.5 0 1 0 3 0a1.5 1.5 0 1 0 -3 0Z"},
    {"columns", "M3 4H21M4 7H20M6 7V18M10.3 7V18M13.7 7V18M18 7V18M4 18H20M3 21H21"},
    {"cloud-sun", "M8.5 19H18A3.5 3.5 0 0 0 18.3 12A5.5 5.5 0 0 0 7.7 12.1A3.5 3.5 0 0 0 8.5 19ZM9 2.5V3.5M3.5 8H4.5M5.1 4.1L5.8 4.8M12.9 4.1L12.2 4.8M6 8A3 3 0 0 1 12 8"},
    {"fish", "M5 12C8 7 15 6.5 20.5 12C15 17.5 8 17 5 12ZM5 12L2.5 8.5V15.5ZM15.3 11a0.7 0.7 0 1 0 1.4 0a0.7 0.7 0 1 0 -1.4 0Z"},
    {"road-horizon", "M2.5 9H21.5M9.5 9L5 21M14.5 9L19 21M12 11V13M12 15.5V17.5M12 20V21"},
    {"fire", "M12 21.5C8 21.5 5 18.5 5 15C5 10 9.5 8 10 3C13.5 5 19 9.5 19 15C19 18.5 16 21.5 12 21.5ZM12 21.5C10 21.5 9 20 9 18.5C9 16 11 15 12 13C13 15 15 16 15 18.5C15 20 14 21.5 12 21.5Z"},
    {"sun", "M7.5 12a4.5 4.5 0 1 0 9 0a4.5 4.5 0 1 0 -9 0ZM19 12L21.5 12M16.95 16.95L18.72 18.72M12 19L12 21.5M7.05 16.95L5.28 18.72M5 12L2.5 12M7.05 7.05L5.28 5.28M12 5L12 2.5M16.95 7.05L18.72 5.28"},
    {"spiral", "M12.6 12L12.65 12.04L12.69 12.08L12.73 12.12L12.77 12.17L12.8 12.23L12.83 12.29L12.86 12.35L12.88 12.42L12.89 12.49L12.9 12.57L12.91 12.64L12.91 12.72L12.9 12.8L12.89 12.88L12.87 12.97L12.84 13.05L12.81 13.13L12.77 13.22L12.73 13.3L12.67 13.38L12.61 13.46L12.55 13.53L12.47 13.61L12.39 13.67L12.31 13.74L12.21 13.8L12.12 13.86L12.01 13.91L11.9 13.95L11.79 13.99L11.67 14.02L11.55 14.04L11.42 14.06L11.3 14.07L11.16 14.07L11.03 14.06L10.89 14.05L10.76 14.02L10.62 13.99L10.48 13.94L10.34 13.89L10.21 13.83L10.08 13.76L9.94 13.68L9.82 13.59L9.69 13.49L9.57 13.38L9.46 13.26L9.35 13.14L9.24 13L9.15 12.86L9.06 12.71L8.98 12.55L8.9 12.39L8.84 12.22L8.79 12.04L8.74 11.86L8.71 11.68L8.69 11.49L8.67 11.29L8.67 11.1L8.69 10.9L8.71 10.7L8.74 10.5L8.79 10.29L8.85 10.09L8.93 9.89L9.01 9.7L9.11 9.5L9.22 9.31L9.34 9.13L9.48 8.95L9.62 8.78L9.78 8.61L9.95 8.45L10.13 8.3L10.32 8.16L10.52 8.03L10.73 7.91L10.95 7.8L11.18 7.7L11.41 7.61L11.66 7.54L11.91 7.48L12.16 7.44L12.42 7.41L12.68 7.39L12.95 7.39L13.21 7.4L13.48 7.43L13.75 7.48L14.02 7.54L14.29 7.62L14.55 7.72L14.81 7.83L15.07 7.95L15.32 8.1L15.57 8.25L15.81 8.43L16.03 8.61L16.25 8.82L16.46 9.03L16.66 9.26L16.85 9.51L17.02 9.76L17.19 10.03L17.33 10.31L17.46 10.6L17.58 10.9L17.68 11.2L17.76 11.52L17.82 11.84L17.87 12.16L17.9 12.5L17.91 12.83L17.9 13.17L17.87 13.51L17.82 13.85L17.75 14.19L17.66 14.52L17.56 14.86L17.43 15.18L17.28 15.51L17.11 15.83L16.93 16.14L16.72 16.44L16.5 16.73L16.26 17.01L16 17.27L15.73 17.53L15.44 17.77L15.13 17.99L14.81 18.2L14.48 18.39L14.13 18.56L13.77 18.72L13.41 18.85L13.03 18.96L12.64 19.06L12.25 19.13L11.85 19.18L11.45 19.21L11.04 19.21L10.63 19.19L10.22 19.15L9.81 19.08L9.4 18.99L8.99 18.88L8.59 18.74L8.2 18.58L7.81 18.4L7.43 18.19L7.07 17.96L6.71 17.71L6.37 17.44L6.03 17.15L5.72 16.84L5.42 16.5L5.14 16.15L4.88 15.79L4.63 15.4L4.41 15L4.21 14.59L4.04 14.16L3.88 13.73L3.75 13.28L3.65 12.82L3.57 12.35L3.51 11.88L3.49 11.4L3.49 10.92L3.52 10.44L3.57 9.96L3.65 9.48L3.76 9L3.9 8.53L4.06 8.06L4.26 7.6L4.47 7.15L4.72 6.71"},
    {"bezier-curve", "M4.5 18C7 9 17 15 19.5 6M4.5 18L9 7M19.5 6L15 17M3 16.5H6V19.5H3ZM18 4.5H21V7.5H18Z"},
    {"confetti", "M4 20L8 9L15 16ZM11 4C12 5.5 11 6.5 12 8M17 3L17.5 5M19 9H21M15.5 11.5L20 7"},
    {"train", "M6 3H18V17H6ZM6 10H18M9 20L7.5 21.5M15 20L16.5 21.5M6 17L8 20H16L18 17M9 13.5H10M14 13.5H15"},
    {"lighthouse", "M9.5 8L8 21H16L14.5 8ZM9 8H15M10 8V5H14V8M12 5V3M3 21H21M4 5L8 6M20 5L16 6"},
    {"fish-simple", "M3 12C6.5 7 14 6 20.5 12C14 18 6.5 17 3 12ZM13 9C14 11 14 13 13 15M16.3 11a0.7 0.7 0 1 0 1.4 0a0.7 0.7 0 1 0 -1.4 0Z"},
    {"lamp", "M7 3H17L19.5 11H4.5ZM12 11V20M8 20.5H16"},
    {"butterfly", "M12 8V19M12 10C9 5 4 3 3.5 6C3 9 5 12 9 12.5C6 14 6 18 8.5 18.5C10.5 19 12 16 12 14M12 10C15 5 20 3 20.5 6C21 9 19 12 15 12.5C18 14 18 18 15.5 18.5C13.5 19 12 16 12 14M10 5.5L12 8L14 5.5"},
    {"books", "M4 4H8V20H4ZM8 4H12V20H8ZM13 5L16.8 4L20.5 19.5L16.7 20.5ZM4 7H12M4 17H12"},
    {"magnifying-glass-minus", "M4 10.5a6.5 6.5 0 1 0 13 0a6.5 6.5 0 1 0 -13 0ZM15.2 15.2L20.5 20.5M7.5 10.5H13.5"},
    {"magnifying-glass-plus", "M4 10.5a6.5 6.5 0 1 0 13 0a6.5 6.5 0 1 0 -13 0ZM15.2 15.2L20.5 20.5M7.5 10.5H13.5M10.5 7.5V13.5"},
    {"scissors", "M3.5 6.5a2.5 2.5 0 1 0 5 0a2.5 2.5 0 1 0 -5 0ZM3.5 17.5a2.5 2.5 0 1 0 5 0a2.5 2.5 0 1 0 -5 0ZM8.2 7.7L20 18M8.2 16.3L20 6"},
    {"film-strip", "M3 4H21V20H3ZM7 4V20M17 4V20M3 8H7M3 12H7M3 16H7M17 8H21M17 12H21M17 16H21"},
    {"clock-counter-clockwise", "M4.5 9.3A8 8 0 1 1 6.3 17.7M4.5 4.3V9.3H9.5M12 8V12L15 14"},
    {"wrench", "M21 9A5.8 5.8 0 0 1 13.7 13.8L7 20.5L3.5 17L10.2 10.3A5.8 5.8 0 0 1 15 3L12 6.5L14 10L17.5 12Z"},
    // System-symbol names with drawings of their own.
    {"slider.horizontal.3", "M3 6H21M3 12H21M3 18H21M6.2 6a1.8 1.8 0 1 0 3.6 0a1.8 1.8 0 1 0 -3.6 0ZM13.2 12a1.8 1.8 0 1 0 3.6 0a1.8 1.8 0 1 0 -3.6 0ZM8.2 18a1.8 1.8 0 1 0 3.6 0a1.8 1.8 0 1 0 -3.6 0Z"},
    {"sparkles.rectangle.stack", "M5 7H19M7 4H17M3 10H21V21H3ZM12 12.5Q12.4 15.1 15 15.5Q12.4 15.9 12 18.5Q11.6 15.9 9 15.5Q11.6 15.1 12 12.5Z"},
    {"chevron.up", "M5 15.5L12 8.5L19 15.5"},
    {"forward.end.fill", "M4.5 5V19L15 12ZM17 5H19.5V19H17Z"},
    {"backward.end.fill", "M19.5 5V19L9 12ZM4.5 5H7V19H4.5Z"},
    {"arrow.up.right", "M6 18L18 6M8.5 6H18V15.5"},
    {"arrow.triangle.2.circlepath", "M4.5 12A7.5 7.5 0 0 1 17.57 6.98M20 4.5V9H15.5M19.5 12A7.5 7.5 0 0 1 6.43 17.02M4 19.5V15H8.5"},
    {"arrow.down.right.and.arrow.up.left", "M4 4L10.5 10.5M10.5 5.5V10.5H5.5M20 20L13.5 13.5M13.5 18.5V13.5H18.5"},
    {"checkmark", "M4 12.5L9.5 18L20 6.5"},
    {"headphones", "M3.5 17V12.5A8.5 8.5 0 0 1 20.5 12.5V17M3.5 14H7V20.5H3.5ZM17 14H20.5V20.5H17Z"},
    {"leaf", "M5 19C5 10 10 4.5 20 4C20 14 14 19 5 19ZM5 19L13 11"},
    {"checklist", "M9.5 6H21M9.5 12H21M9.5 18H21M3 6L4.5 7.5L7 4.5M3 12L4.5 13.5L7 10.5M3 18L4.5 19.5L7 16.5"},
    {"arrow.up", "M12 21V3M5.5 9.5L12 3L18.5 9.5"},
    {"thermometer.high", "M10 13V4.5a2 2 0 0 1 4 0V13A4 4 0 1 1 10 13ZM12 8V16.5M16.5 5H19M16.5 8H19"},
    {"laptopcomputer", "M5 6H19V16H5ZM2.5 18.5H21.5M4 16L2.5 18.5M20 16L21.5 18.5"},
    {"arrow.right", "M3 12H21M14.5 5.5L21 12L14.5 18.5"},
    {"stop.fill", "M6 6H18V18H6Z"},
    {"chevron.right", "M8.5 5L15.5 12L8.5 19"},
    {"cable.connector", "M9 3V7M15 3V7M6 7H18V11A6 6 0 0 1 6 11ZM12 17V21"},
    {"star", "M12 3L14.6 8.9L21 9.5L16.2 13.8L17.6 20.2L12 16.9L6.4 20.2L7.8 13.8L3 9.5L9.4 8.9Z"},
    {"speaker.slash.fill", "M3 9H7L12 4.5V19.5L7 15H3ZM15.5 9L21 15M21 9L15.5 15"},
    {"hand.point.up.left", "M9.5 13V4.5a1.5 1.5 0 0 1 3 0V11M12.5 10.5a1.5 1.5 0 0 1 3 0V12M15.5 11.5a1.5 1.5 0 0 1 3 0V15.5C18.5 19 16.5 21 13.5 21H12.5C10.5 21 9 20 7.5 18L5.2 14.5a1.4 1.4 0 0 1 2.3 -1.6L9.5 15"},
    // Convex pieces, since a filled drawing fills each closed piece on its own.
    {"hand.point.up.left.fill", "M9.5 4.5a1.5 1.5 0 0 1 3 0V12.5H9.5ZM12.5 10.5a1.5 1.5 0 0 1 3 0V13H12.5ZM15.5 11.5a1.5 1.5 0 0 1 3 0V14H15.5ZM9.5 12.5H18.5V15.5C18.5 19 16.5 21 13.5 21H12.5C10.5 21 9.5 19.5 9.5 17.5ZM5.2 14.5a1.4 1.4 0 0 1 2.3 -1.6L10 15.5L9.5 19Z"},
    {"arrow.left.arrow.right", "M3 8H21M16.5 3.5L21 8L16.5 12.5M21 16H3M7.5 11.5L3 16L7.5 20.5"},
    {"exclamationmark.triangle", "M12 3.5L21.5 20H2.5ZM12 9.5V14.5M11.3 17.2a0.7 0.7 0 1 0 1.4 0a0.7 0.7 0 1 0 -1.4 0Z"},
};

// System-symbol names shown with a drawing above.
constexpr std::pair<std::string_view, std::string_view> sharedDrawings[] = {
    {"gearshape", "gear"},
    {"xmark", "x"},
    {"display", "monitor"},
    {"pause.fill", "pause"},
    {"play.fill", "play"},
    {"circle.fill", "circle"},
    {"sun.max.fill", "sun"},
    {"water.waves", "waves"},
    {"checkmark.circle", "check-circle"},
    {"trash", "trash-simple"},
    {"arrow.down", "arrow-down"},
    {"checkmark.circle.fill", "check-circle"},
    {"antenna.radiowaves.left.and.right", "broadcast"},
    {"star.fill", "star"},
    {"speaker.wave.2.fill", "speaker-high"},
    {"doc.on.doc", "copy-simple"},
};

// The system-symbol names on offer, kept by hand. Each is either the name of a drawing, as
// "waveform" is, or a borrowed name from the shared table, as "gearshape" is. The compiler does
// not check this: a name added here also needs an entry in one of those tables, or it is listed
// but draws nothing.
constexpr std::string_view systemNames[] = {
    "slider.horizontal.3", "gearshape", "xmark", "waveform", "sparkles.rectangle.stack", "display",
    "chevron.up", "pause.fill", "play.fill", "circle.fill", "sun.max.fill", "forward.end.fill",
    "backward.end.fill", "arrow.up.right", "arrow.triangle.2.circlepath", "water.waves",
    "arrow.down.right.and.arrow.up.left", "checkmark", "checkmark.circle", "trash", "headphones", "leaf",
    "checklist", "arrow.up", "arrow.down", "thermometer.high", "laptopcomputer", "arrow.right", "stop.fill",
    "chevron.right", "checkmark.circle.fill", "antenna.radiowaves.left.and.right", "cable.connector", "star",
    "star.fill", "speaker.slash.fill", "speaker.wave.2.fill", "hand.point.up.left", "hand.point.up.left.fill",
    "arrow.left.arrow.right", "exclamationmark.triangle", "doc.on.doc",
};

// Gives the drawing a borrowed name stands for and returns other names unchanged, so a caller can
// pass any name through: "star.fill" becomes "star", and "star" stays "star". It takes one step
// and does not resolve the result again, so a pair has to point at an entry of the drawing table
// and not at another borrowed name.
std::string_view resolveShared(std::string_view name)
{
    // The shared table is searched before the drawings are, so a drawing given the same name as a
    // borrowed one could not be reached by that name.
    for (const auto& [shared, drawing] : sharedDrawings)
        if (shared == name) return drawing;
    // Unknown names leave here too; it is the lookup that follows which finds nothing for them.
    return name;
}

// The cache behind both ways of finding an icon, by name and by symbol. The array points into the
// map's values, so the map must be filled first and left alone afterwards. A copy of this struct
// would still point into the map of the original, so it is to be used by reference.
struct ParsedIcons {
    // Keyed by the drawings' own names only. Borrowed names are not in it, so a name from a caller
    // has to be resolved before it is searched for.
    std::unordered_map<std::string_view, VectorPath> paths;
    // Indexed by the symbol's numeric value, which therefore has to stay below vIconSymbolCount.
    // The braces start each slot as null, which means that there is nothing to draw.
    std::array<const VectorPath*, vIconSymbolCount> bySymbol{};
};

// Parsed on first use. The table is ours and a test parses every entry, so a
// drawing that fails to parse here is left out rather than stopping the program.
const ParsedIcons& parsedIcons()
{
    // A function-local static is initialised once, even when several threads arrive together: the
    // others wait until the table is complete. After that the cache is only read, so a call costs
    // no more than a check and a return.
    static const ParsedIcons icons = [] {
        ParsedIcons made;
        for (const auto& drawing : drawings) {
            // The try block is inside the loop, so a text that does not parse loses its own icon
            // and the loop goes on to the next. Other exceptions, such as running out of memory,
            // are not caught: they leave the initialiser, and the next call starts it again from
            // the beginning.
            try {
                // The text is parsed before emplace looks at the key, and emplace keeps the entry
                // that is already there when a name comes twice.
                made.paths.emplace(drawing.name, parseVectorPath(drawing.path));
            } catch (const VectorPathError&) {
            }
        }
        // A second pass, because the pointers can be taken only from entries that are already in
        // the map. It visits the symbols and not the drawings, so entries that belong to system
        // names alone get no slot.
        for (const VIconSymbol symbol : allVIconSymbols()) {
            // The symbol's name is searched for as it is, without resolving borrowed names, so
            // iconName has to give the name of an entry in the drawing table.
            const auto found = made.paths.find(iconName(symbol));
            // A symbol whose drawing is absent or did not parse gets null here, and drawIcon then
            // paints nothing for it. Otherwise this is the address of the value inside the map,
            // which later insertions would not move.
            made.bySymbol[size_t(symbol)] = found == made.paths.end() ? nullptr : &found->second;
        }
        // The pointers stay good on the way out: the local is either built in place or moved, and
        // a moved unordered_map hands over its elements without relocating them.
        return made;
    }();
    // Callers get a reference to the one cache, and the path pointers given out from it stay valid
    // until the static is destroyed at program exit.
    return icons;
}

// The ending of the name alone decides between filling and stroking; the path text says nothing
// about it. That is how "play" and "play.fill" can share one outline and still look different.
bool isFilled(std::string_view name) { return name.ends_with(".fill"); }

// The common last step of both drawIcon overloads, which differ in how they find the path and in
// how they decide whether it is filled.
void drawParsed(ImDrawList& list, const VectorPath& path, bool filled, ImVec2 topLeft, float size, ImU32 color)
{
    // Grid units become pixels by one factor for both axes, so the icon keeps its proportions. On
    // a grid of 24 units a size of 36 gives 1.5, and the grid point (12, 12) lands 18 to the right
    // of and 18 below the top-left corner.
    const float scale = size / iconGridSize;
    drawVectorPath(list, path, topLeft, scale, {color, iconStrokeWidth, filled});
}

} // namespace

// Returns the text of a drawing and not its parsed form, so it still answers for an entry that
// failed to parse, where iconPath gives null. An empty optional means that no drawing has the
// name.
std::optional<std::string_view> iconPathData(std::string_view name)
{
    // Borrowed names work here as well: "trash" gives the text stored under "trash-simple".
    name = resolveShared(name);
    // This walks the table from the front and compares names, so its cost grows with the table;
    // drawing goes through the hashed cache instead.
    for (const auto& drawing : drawings)
        if (drawing.name == name) return drawing.path;
    return std::nullopt;
}

// Lists the names that have a drawing: first the drawings in table order, then the borrowed names
// in theirs. An entry appears whether or not its text parses, since the list is built without the
// cache.
std::span<const std::string_view> iconNames()
{
    // A span does not own what it refers to, so the vector has to be static: a plain local would
    // be gone before the caller read the first name. It is built on the first call and reused
    // after that.
    static const std::vector<std::string_view> names = [] {
        std::vector<std::string_view> all;
        for (const auto& drawing : drawings) all.push_back(drawing.name);
        // Just the borrowed name is added, since the drawing it points to is already in the list
        // from the loop before.
        for (const auto& [shared, drawing] : sharedDrawings) all.push_back(shared);
        return all;
    }();
    return names;
}

// The span refers to the constant array, so it stays valid for the whole run and keeps the order
// written there.
std::span<const std::string_view> systemSymbolNames() { return systemNames; }

// Null means either that the name is unknown or that its drawing did not parse, and callers have
// to check for it. The pointer belongs to the cache, so it may be kept but not deleted.
const VectorPath* iconPath(std::string_view name)
{
    const auto& paths = parsedIcons().paths;
    // The map compares the characters and not the addresses, so the caller's name may come from
    // any buffer, and it is not kept after the search.
    const auto found = paths.find(resolveShared(name));
    return found == paths.end() ? nullptr : &found->second;
}

// An unknown name is not an error: nothing is added to the list, and the caller's layout is
// unaffected because this function does not touch the cursor.
void drawIcon(ImDrawList& list, std::string_view name, ImVec2 topLeft, float size, ImU32 color)
{
    // The fill test gets the name as the caller gave it. "pause.fill" resolves to the drawing
    // "pause", so testing the resolved name would lose the ending and draw the outline stroked.
    if (const VectorPath* path = iconPath(name)) drawParsed(list, *path, isFilled(name), topLeft, size, color);
}

// The way for vocabulary symbols: one array access in place of resolving and hashing a name. The
// index is not checked, so the value has to be a real symbol and not a count or a number cast to
// the type.
void drawIcon(ImDrawList& list, VIconSymbol symbol, ImVec2 topLeft, float size, ImU32 color)
{
    // The fill flag is fixed to false, so a symbol is drawn as strokes; a filled look is reached
    // through the overload that takes a name.
    if (const VectorPath* path = parsedIcons().bySymbol[size_t(symbol)])
        drawParsed(list, *path, false, topLeft, size, color);
}

} // namespace velorama::ui
