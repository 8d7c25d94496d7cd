// memory_file.h: hands a fuzz input to file-reading code as a real FILE*.
//
// The bytes go into an anonymous in-memory file (memfd), so the code under
// test sees real seek, tell and end-of-file behaviour without touching disk.
// MemoryFileHost is a desktop host whose OpenFile returns that file for any
// path, so LoadImageData and LoadAudioData run unchanged.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>

#include "host/host.h"

class MemoryFileHost : public BBGlfwGame {
  public:
    MemoryFileHost() : fd_(memfd_create("fuzz-input", 0)) {}

    // The next OpenFile returns these bytes.
    void SetContent(const uint8_t* data, size_t size) {
        ftruncate(fd_, 0);
        size_t done = 0;
        while (done < size) {
            const ssize_t n = pwrite(fd_, data + done, size - done, static_cast<off_t>(done));
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
    }

    FILE* OpenFile(const String& /*path*/, const String& /*mode*/) override {
        const int copy = dup(fd_);
        if (copy < 0) return nullptr;
        lseek(copy, 0, SEEK_SET);
        return fdopen(copy, "rb");
    }

  private:
    int fd_;
};
