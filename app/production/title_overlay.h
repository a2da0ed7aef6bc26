// A picture's title, drawn onto the library's frames.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct Qimg;

namespace albrava {

// Draws the title onto a library frame with a new text object: the production's face, colours and border.
void DrawTitle(Qimg* frame, int height, int x, int y, const std::string& title);

// The same title on frame after frame costs one drawing: the overlay keeps the pixels DrawTitle changes on
// a 24-bit frame of one size, as runs, and copies them onto each frame. Frames of another depth are drawn
// on directly. Either way the frame ends as DrawTitle leaves it.
class TitleOverlay {
  public:
    void Draw(Qimg* frame, int height, int x, int y, const std::string& title);

  private:
    struct Span {
        size_t offset;  // into the frame's pixel bytes
        size_t bytes;
        size_t colour;  // into colours_
    };
    void build(int width, int frameHeight);

    bool built_ = false;
    bool direct_ = false;  // the overlay could not be made: the title is drawn on each frame
    std::string title_;
    int height_ = 0, x_ = 0, y_ = 0, width_ = 0, frameHeight_ = 0;
    std::vector<Span> spans_;
    std::vector<uint8_t> colours_;
};

}  // namespace albrava
