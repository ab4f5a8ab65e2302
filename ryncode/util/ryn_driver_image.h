// Decoding image files held in memory (pictures embedded in markup), with the same header checks as
// the image files that become textures.
#pragma once

// An image file in memory decoded to RGBA for a texture; its header is checked first, so a side
// above GL's limit or 4096, too many texels, or PNG data inflating past the size is refused with a
// log line before anything is allocated for it. Null when refused; free with driver_image_free.
unsigned char* driver_image_decode(const unsigned char* bytes, int len, const char* what, int* w, int* h);
void driver_image_free(unsigned char* pixels);
