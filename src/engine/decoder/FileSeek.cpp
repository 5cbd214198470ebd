#include "engine/decoder/FileSeek.h"

#include <cstdio>

namespace engine::decoder
{

int64_t seekFile(os::file::File& file, int64_t offset, int origin)
{
    int64_t target = offset;
    if (origin == SEEK_CUR)
        target = file.tell() + offset;
    else if (origin == SEEK_END)
        target = file.size() + offset;
    if (target < 0 || target > file.size())
        return -1;
    if (!file.seek(target, 0)) {
        // An in-memory File places its position only inside the data; the end is reached by reading the last byte.
        uint8_t last = 0;
        if (target != file.size() || target == 0 || !file.seek(target - 1, 0) || file.read(&last, 1) != 1)
            return -1;
    }
    return file.tell();
}

} // namespace engine::decoder
