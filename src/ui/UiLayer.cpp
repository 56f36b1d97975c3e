// The shared views of the main window live in this layer.
namespace selvane::ui {
int layerMarker() { return 0; }
} // namespace selvane::ui
