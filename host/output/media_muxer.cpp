/*
 * Lets libavformat write a container through callbacks over a file descriptor that the caller
 * keeps open. Each AVIOContext carries a FileView with its own position, and pread and pwrite
 * leave the descriptor's offset alone, so a second pass can read while the first view writes. The
 * calls go in order: construct, add the streams, start, write packets, finish. A failed read or
 * write leaves its errno in the view, where fail() and finish() look for it before they trust
 * libavformat's own code.
 */
#include "host/output/media_muxer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

#include "playerkit/host_error.h"
#include "safefile/write_failure.h"

namespace vq::host {
namespace {

constexpr int kIoBufferBytes = 1 << 16;

// One view of the output file: the shared descriptor, a position of its own, and the errno of
// the first failed write or read.
struct FileView {
  int fd = -1;
  int64_t position = 0;
  int error = 0;
};

int readView(void *opaque, uint8_t *buffer, int size) {
  auto *view = static_cast<FileView *>(opaque);
  ssize_t got = 0;
  do {
    got = pread(view->fd, buffer, static_cast<size_t>(size), view->position);
  } while (got < 0 && errno == EINTR);
  if (got < 0) {
    view->error = errno;
    return AVERROR(errno);
  }
  // libavformat expects AVERROR_EOF at the end of the file, not a count of 0.
  if (got == 0) {
    return AVERROR_EOF;
  }
  view->position += got;
  return static_cast<int>(got);
}

int writeView(void *opaque, uint8_t *buffer, int size) { // libavformat 59: not const
  auto *view = static_cast<FileView *>(opaque);
  size_t left = static_cast<size_t>(size);
  // pwrite may take only part: if 40000 of 65536 bytes go out, the next turn writes the other
  // 25536 from the advanced position.
  while (left > 0) {
    const ssize_t put = pwrite(view->fd, buffer, left, view->position);
    if (put < 0 && errno == EINTR) {
      continue;
    }
    if (put <= 0) {
      // A write of 0 bytes sets no errno, so EIO stands in and the loop cannot spin for ever.
      view->error = put < 0 ? errno : EIO;
      return AVERROR(view->error);
    }
    buffer += put;
    left -= static_cast<size_t>(put);
    view->position += put;
  }
  return size;
}

int64_t seekView(void *opaque, int64_t offset, int whence) {
  auto *view = static_cast<FileView *>(opaque);
  struct stat info {};
  // AVSEEK_FORCE is a flag bit that may be set on top of the request, so it is masked off.
  // AVSEEK_SIZE asks for the file's size and must leave the position as it is.
  switch (whence & ~AVSEEK_FORCE) {
  case AVSEEK_SIZE:
    return fstat(view->fd, &info) == 0 ? info.st_size : AVERROR(errno);
  case SEEK_SET:
    view->position = offset;
    return view->position;
  case SEEK_CUR:
    view->position += offset;
    return view->position;
  case SEEK_END:
    if (fstat(view->fd, &info) != 0) {
      return AVERROR(errno);
    }
    // `offset` counts from the end: -8 in a file of 1000 bytes gives 992.
    view->position = info.st_size + offset;
    return view->position;
  default:
    return AVERROR(EINVAL);
  }
}

// On success the context holds both the buffer and the view, and closeView frees all three. On
// failure both are freed here and null is returned; the descriptor is never closed.
AVIOContext *openView(int fd, bool writable) {
  auto *buffer = static_cast<uint8_t *>(av_malloc(kIoBufferBytes));
  auto *view = new FileView{fd, 0, 0};
  AVIOContext *io = buffer == nullptr ? nullptr
                                      : avio_alloc_context(buffer, kIoBufferBytes, writable ? 1 : 0,
                                                           view, readView, writeView, seekView);
  if (io == nullptr) {
    av_free(buffer);
    delete view;
    return nullptr;
  }
  io->seekable = AVIO_SEEKABLE_NORMAL;
  return io;
}

// Flushes and frees a view; the errno of its first failure, or 0.
int closeView(AVIOContext *io) {
  if (io == nullptr) {
    return 0;
  }
  // The flush comes first, since buffered bytes may fail only now and their errno must be in the
  // view before it is read.
  avio_flush(io);
  auto *view = static_cast<FileView *>(io->opaque);
  // The context keeps a negative AVERROR; the sign is turned to match the view's positive errno.
  const int error = view->error != 0 ? view->error : (io->error < 0 ? -io->error : 0);
  delete view;
  // Freed through the context because libavformat may have swapped the buffer for another;
  // avio_context_free does not free it.
  av_freep(&io->buffer);
  avio_context_free(&io);
  return error;
}

// The muxer opens its own file again (by the name it was given) for a second pass: a new view of
// the same descriptor, whatever the name.
int openAgain(AVFormatContext *format, AVIOContext **io, const char *, int flags, AVDictionary **) {
  // The descriptor comes from the main view, so format->pb must still be set whenever the muxer
  // opens its file again. The new view starts at position 0.
  const auto *main = static_cast<const FileView *>(format->pb->opaque);
  *io = openView(main->fd, (flags & AVIO_FLAG_WRITE) != 0);
  return *io == nullptr ? AVERROR(ENOMEM) : 0;
}

int closeAgain(AVFormatContext *, AVIOContext *io) {
  const int error = closeView(io);
  return error != 0 ? AVERROR(error) : 0;
}

} // namespace

MediaMuxer::MediaMuxer(const char *formatName, int fd, std::string name) : name_(std::move(name)) {
  const int made = avformat_alloc_output_context2(&format_, nullptr, formatName, nullptr);
  if (made < 0 || format_ == nullptr) {
    throw HostError("cannot write '" + name_ + "': libavformat has no " + formatName + " muxer (" +
                    avErrorText(made) + ")");
  }
  format_->pb = openView(fd, true);
  if (format_->pb == nullptr) {
    avformat_free_context(format_);
    throw HostError("cannot write '" + name_ + "': out of memory");
  }
  format_->url = av_strdup(name_.c_str());
  // Without these two callbacks libavformat would open and close the file by its name in a second
  // pass.
  format_->io_open = openAgain;
  format_->io_close2 = closeAgain;
  // Tells libavformat that pb belongs to the caller, so that it does not close it.
  format_->flags |= AVFMT_FLAG_CUSTOM_IO;
}

// Writes no trailer and drops closeView's error: only finish() completes the file and reports a
// late failure.
MediaMuxer::~MediaMuxer() {
  closeView(format_->pb);
  format_->pb = nullptr;
  avformat_free_context(format_);
}

bool MediaMuxer::needsGlobalHeaders() const {
  return (format_->oformat->flags & AVFMT_GLOBALHEADER) != 0;
}

int MediaMuxer::addStream(const AVCodecContext &encoder) {
  AVStream *stream = avformat_new_stream(format_, nullptr);
  if (stream == nullptr) {
    throw HostError("cannot write '" + name_ + "': out of memory");
  }
  const int copied = avcodec_parameters_from_context(stream->codecpar, &encoder);
  if (copied < 0) {
    fail("cannot set up a stream of", copied);
  }
  // Only a wish: avformat_write_header may choose another time base, which is why write() rescales
  // to the stream's own.
  stream->time_base = encoder.time_base;
  if (encoder.codec_type == AVMEDIA_TYPE_VIDEO) {
    stream->avg_frame_rate = encoder.framerate;
  }
  return stream->index;
}

// libavformat leaves the entries it did not use in `options`; the dictionary remains the caller's
// to free.
void MediaMuxer::start(AVDictionary **options) {
  const int written = avformat_write_header(format_, options);
  if (written < 0) {
    fail("cannot start", written);
  }
  started_ = true;
}

void MediaMuxer::write(int stream, AVRational timeBase, AVPacket &packet) {
  packet.stream_index = stream;
  // For example, time 2 in 1/30 becomes 1024 in a stream of 1/15360. Valid only after start(),
  // when the stream's time base is settled.
  av_packet_rescale_ts(&packet, timeBase, format_->streams[stream]->time_base);
  // libavformat may hold packets back to interleave the streams by time, so an error here can
  // belong to an earlier packet.
  const int written = av_interleaved_write_frame(format_, &packet);
  if (written < 0) {
    fail("cannot write", written);
  }
}

void MediaMuxer::finish() {
  const int written = av_write_trailer(format_);
  if (written < 0) {
    fail("cannot finish", written);
  }
  // Pushes out what is still buffered, so that the check below also sees a failure of the last
  // bytes.
  avio_flush(format_->pb);
  const auto *view = static_cast<const FileView *>(format_->pb->opaque);
  if (view->error != 0 || format_->pb->error < 0) {
    fail("cannot write", view->error != 0 ? AVERROR(view->error) : format_->pb->error);
  }
}

void MediaMuxer::fail(const std::string &what, int averror) const {
  // A write that failed says why by its errno, which libavformat may have replaced.
  const auto *view = static_cast<const FileView *>(format_->pb->opaque);
  const std::string why =
      view->error != 0 ? safefile::writeFailureReason(view->error) : avErrorText(averror);
  throw HostError(what + " '" + name_ + "': " + why);
}

} // namespace vq::host
