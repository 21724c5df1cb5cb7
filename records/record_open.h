// Opening a record file for reading: only a regular file is taken, so that a FIFO, a device or
// a folder given as records cannot hang or mislead the reader.
#pragma once

#include <cstdio>
#include <string>

namespace vq::records {

// Opens `path` for reading in binary mode. Throws a RecordError naming the file when it does
// not exist, cannot be opened or is not a regular file. The caller closes the stream.
std::FILE *openRecordFile(const std::string &path);

} // namespace vq::records
