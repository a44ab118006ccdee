// Written by scripts/make-art.py together with pictures.bin (resource
// RCDATA 1): how the setup window puts each of its pictures together from
// that resource as a JPEG of its own. In this order: the first
// PictureHeadSize bytes, the picture's height and width (16 bits each, high
// byte first), the next PictureFrameRestSize bytes, and the scanSize bytes
// from `scan` on (the picture's scan with the end of image).
#pragma once

constexpr unsigned short PictureHeadSize = 241;
constexpr unsigned short PictureFrameRestSize = 24;

struct PictureInResource {
    unsigned short height, width;  // pixels
    unsigned short scan, scanSize;
};

enum PictureIndex { PictureLine, PictureIcon, PictureCount };
constexpr PictureInResource Pictures[PictureCount] = {
    {5, 413, 265, 859},  // PictureLine
    {32, 32, 1124, 897},  // PictureIcon
};
