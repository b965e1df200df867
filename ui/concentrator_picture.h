#pragma once
// The picture of the concentrator with its four 16-input modules, shared by the
// link window and the input picker. Terminals line up with x = 168 + 136(m-1)
// + 16k in window coordinates when the picture stands at x = 8.
#include <QImage>

namespace andon {

constexpr int kPictureWidth = 721;
constexpr int kPictureHeight = 200;

QImage concentratorPicture();

} // namespace andon
