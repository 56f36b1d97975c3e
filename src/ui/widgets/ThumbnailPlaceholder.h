#pragma once

// The placeholder shown where a file's picture is not there (yet): a rounded
// tile washed in the file's category tint with the category's symbol, in
// proportion to the side of the square it fills. The grid's cells and the
// thumbnail views draw the same one.
namespace ThumbnailPlaceholder {
// The tile's inset on each edge, and its corner radius.
inline constexpr double inset = 0.08;
inline constexpr double radius = 0.12;
// The symbol's size.
inline constexpr double symbol = 0.3;
// The opacities of the tile's wash and of the symbol in the tint.
inline constexpr double fillOpacity = 0.12;
inline constexpr double symbolOpacity = 0.7;
} // namespace ThumbnailPlaceholder
