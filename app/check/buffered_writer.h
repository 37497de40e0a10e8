// The checker's output buffer: large blocks, few system calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

// Collects output in a large block and writes it with few system calls; no
// flush per line. Made with kInMemory it keeps everything for Take_text.
class TBufferedWriter {
  public:
    static constexpr int kInMemory = -1;

    explicit TBufferedWriter(int fd, std::size_t capacity = 1 << 16);
    ~TBufferedWriter();
    TBufferedWriter(const TBufferedWriter&) = delete;
    TBufferedWriter& operator=(const TBufferedWriter&) = delete;

    void Put(char c) {
        if (used_ == buffer_.size()) Flush();
        buffer_[used_++] = c;
    }
    void Put(std::string_view s) {
        // Inline for the common case, so that the copy of a short literal
        // is inlined too: the summary is written in a dozen small pieces per
        // telegram.
        if (s.size() <= buffer_.size() - used_) {
            if (!s.empty()) std::memcpy(buffer_.data() + used_, s.data(), s.size());
            used_ += s.size();
            return;
        }
        Put_slow(s);
    }
    void PutInt(std::int64_t v);
    // Room for n bytes at the returned place; Commit says where the written
    // bytes end. Nothing else may be put in between.
    char* Reserve(std::size_t n) {
        if (buffer_.size() - used_ < n) Make_room(n);
        return buffer_.data() + used_;
    }
    void Commit(const char* end) { used_ = static_cast<std::size_t>(end - buffer_.data()); }
    // Writes what is buffered; false once a write has failed.
    bool Flush();
    bool failed() const { return failed_; }
    // In memory: everything written so far, which is then forgotten.
    std::string Take_text();

  private:
    void Put_slow(std::string_view s);
    void Make_room(std::size_t n);

    int fd_;
    std::string buffer_;
    std::size_t used_ = 0;
    bool failed_ = false;
    std::string kept_;  // in memory: what was flushed
};
