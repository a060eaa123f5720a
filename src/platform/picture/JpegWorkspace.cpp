/*
 * Swaps five entries of a decoder's memory manager for functions that keep coefficient arrays in
 * one block from AllocateWorkspace. A request only records an array's dimensions in a list;
 * realizing sums the list, takes the block and cuts it into rows; an access then returns row
 * pointers into it. The state hangs on client_data, so nothing else may use that field. The block
 * goes back when the image pool is freed or the decoder is destroyed.
 */
#include "platform/picture/JpegWorkspace.h"

#include "platform/picture/PixelBuffer.h"

#include <cstddef>
#include <cstdint>

#include <jerror.h>

namespace platform::jpeg {

namespace {

// One array of coefficient blocks, as libjpeg asked for it.
struct BlockArray {
    JBLOCKARRAY rows; // null until realized
    JDIMENSION rowCount;
    JDIMENSION blocksPerRow;
    JDIMENSION maxAccess;
    bool preZero;
    BlockArray* next;
};

// Lives in the decoder's permanent pool; the arrays in its image pool.
struct Workspace {
    jpeg_memory_mgr original; // its functions, those replaced among them
    BlockArray* arrays;
    void* memory;
    std::size_t length;
};

Workspace* Of(j_common_ptr cinfo) { return static_cast<Workspace*>(cinfo->client_data); }

// Also reached with nothing realized, when FreeWorkspace gets null and 0. Clearing the fields
// keeps destruction after a freed image pool from giving the same block back twice.
void Release(Workspace* workspace)
{
    FreeWorkspace(workspace->memory, workspace->length);
    workspace->memory = nullptr;
    workspace->length = 0;
    workspace->arrays = nullptr; // they went, or go, with the image pool
}

jvirt_barray_ptr RequestBlocks(j_common_ptr cinfo, int pool, boolean preZero, JDIMENSION blocksPerRow,
    JDIMENSION rowCount, JDIMENSION maxAccess)
{
    if (pool != JPOOL_IMAGE)
        ERREXIT1(cinfo, JERR_BAD_POOL_ID, pool); // as libjpeg: such arrays live with the image
    Workspace* workspace = Of(cinfo);
    auto* array = static_cast<BlockArray*>((*cinfo->mem->alloc_small)(cinfo, pool, sizeof(BlockArray)));
    *array = BlockArray{nullptr, rowCount, blocksPerRow, maxAccess, preZero != FALSE, workspace->arrays};
    workspace->arrays = array;
    // The type is opaque to libjpeg's callers, so the handle can be our own record; AccessBlocks
    // casts it back.
    return reinterpret_cast<jvirt_barray_ptr>(array);
}

void Realize(j_common_ptr cinfo)
{
    Workspace* workspace = Of(cinfo);
    (*workspace->original.realize_virt_arrays)(cinfo); // its sample arrays, if any
    std::size_t total = 0;
    bool zeroed = false;
    for (const BlockArray* array = workspace->arrays; array; array = array->next) {
        if (array->rows)
            continue;
        const std::size_t rowBytes = std::size_t(array->blocksPerRow) * sizeof(JBLOCK);
        // Dividing tests for overflow without overflowing, and the rowCount test avoids a division
        // by zero. With 128-byte blocks, 240 blocks by 135 rows add 30720 * 135 = 4147200 bytes.
        if (array->rowCount && rowBytes > (SIZE_MAX - total) / array->rowCount)
            ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 11);
        total += rowBytes * array->rowCount;
        // All arrays share one block, so a single one that wants zeros has the whole block zeroed.
        zeroed = zeroed || array->preZero;
    }
    if (total == 0)
        return;
    if (workspace->memory) // libjpeg realizes its arrays once per image
        ERREXIT(cinfo, JERR_VIRTUAL_BUG);
    const long limit = cinfo->mem->max_memory_to_use;
    if (limit > 0 && total > static_cast<std::size_t>(limit))
        ERREXIT(cinfo, JERR_NO_BACKING_STORE);
    workspace->memory = AllocateWorkspace(total, zeroed);
    if (!workspace->memory)
        ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 10);
    // Memory and length are recorded before the row tables are allocated: alloc_large may leave
    // through the error exit, and Release must still find the block.
    workspace->length = total;
    auto* next = static_cast<JBLOCK*>(workspace->memory);
    for (BlockArray* array = workspace->arrays; array; array = array->next) {
        if (array->rows)
            continue;
        array->rows = static_cast<JBLOCKARRAY>(
            (*cinfo->mem->alloc_large)(cinfo, JPOOL_IMAGE, std::size_t(array->rowCount) * sizeof(JBLOCKROW)));
        for (JDIMENSION row = 0; row < array->rowCount; ++row, next += array->blocksPerRow)
            array->rows[row] = next;
    }
}

JBLOCKARRAY AccessBlocks(j_common_ptr cinfo, jvirt_barray_ptr pointer, JDIMENSION firstRow, JDIMENSION rowCount,
    boolean /*writable*/)
{
    const auto* array = reinterpret_cast<const BlockArray*>(pointer);
    // The firstRow test comes before the subtraction, which is unsigned and would wrap. Of 135
    // rows, two from row 134 fail, as only one is left.
    if (!array->rows || rowCount > array->maxAccess || firstRow > array->rowCount
        || rowCount > array->rowCount - firstRow)
        ERREXIT(cinfo, JERR_BAD_VIRTUAL_ACCESS);
    return array->rows + firstRow;
}

void FreePool(j_common_ptr cinfo, int pool)
{
    Workspace* workspace = Of(cinfo);
    if (pool == JPOOL_IMAGE)
        Release(workspace);
    (*workspace->original.free_pool)(cinfo, pool);
}

void SelfDestruct(j_common_ptr cinfo)
{
    Workspace* workspace = Of(cinfo);
    Release(workspace);
    const auto destruct = workspace->original.self_destruct; // the workspace goes with it
    cinfo->client_data = nullptr;
    (*destruct)(cinfo);
}

} // namespace

void UsePictureMemory(j_decompress_ptr cinfo)
{
    const auto common = reinterpret_cast<j_common_ptr>(cinfo);
    auto* workspace = static_cast<Workspace*>((*cinfo->mem->alloc_small)(common, JPOOL_PERMANENT, sizeof(Workspace)));
    *workspace = Workspace{*cinfo->mem, nullptr, nullptr, 0};
    cinfo->client_data = workspace;
    // The manager was copied before these assignments; copied after them, original.free_pool would
    // be FreePool, calling itself without end.
    cinfo->mem->request_virt_barray = RequestBlocks;
    cinfo->mem->realize_virt_arrays = Realize;
    cinfo->mem->access_virt_barray = AccessBlocks;
    cinfo->mem->free_pool = FreePool;
    cinfo->mem->self_destruct = SelfDestruct;
}

} // namespace platform::jpeg
