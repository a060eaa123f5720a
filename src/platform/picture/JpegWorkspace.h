#pragma once

#include <cstdio>

#include <jpeglib.h>

namespace platform::jpeg {

// Gives the whole-picture coefficient arrays libjpeg keeps for a progressive or multi-scan JPEG
// memory of the picture memory's (see AllocateWorkspace) in place of its own from malloc: mapped
// and counted there, and handed on to the next decode of a like size. A decode made in one scan
// keeps no such arrays and is not touched. Call after jpeg_create_decompress and before the
// decode starts; the memory goes with the image's pool (jpeg_finish_decompress, jpeg_abort,
// jpeg_destroy). As without backing store, arrays beyond max_memory_to_use fail with
// JERR_NO_BACKING_STORE.
void UsePictureMemory(j_decompress_ptr cinfo);

} // namespace platform::jpeg
