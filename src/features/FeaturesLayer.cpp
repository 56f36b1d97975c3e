// Each feature lives in its own folder under this layer.
namespace selvane::features {
int layerMarker() { return 0; }
} // namespace selvane::features
