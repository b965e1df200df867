#pragma once
// The picture of the concentrator with its four 16-input modules, shared by the
// link window and the input picker. Terminals line up with x = 168 + 136(m-1)
// + 16k in window coordinates when the picture stands at x = 8.
#include <QImage>

constexpr int kConcPictureW = 721;
constexpr int kConcPictureH = 200;

QImage ConcentratorPicture();
