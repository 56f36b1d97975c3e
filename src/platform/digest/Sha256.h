#pragma once

#include <QString>

#include <array>
#include <cstddef>
#include <memory>
#include <optional>

// SHA-256 digests from the system's libcrypto, loaded the first time a digest
// is made rather than when the program starts: the library is large, with
// twenty thousand relocations the dynamic loader would otherwise apply before
// main() on every start, and only the duplicate finder uses it.
//
// A missing or unusable library is not fatal: every digest then fails (the
// caller treats the file as unreadable) and `unavailableReason()` says why.
class Sha256 {
public:
    using Digest = std::array<unsigned char, 32>;
    class Library;

    // A digest under way, ready for `add`; invalid when the library could not
    // be loaded.
    Sha256();
    ~Sha256();
    Sha256(Sha256&& other) noexcept;
    Sha256& operator=(Sha256&& other) noexcept;
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    bool isValid() const { return m_context != nullptr; }
    // Starts over with no bytes; false when the digest is invalid or the
    // library fails.
    bool restart();
    bool add(const void* data, size_t size);
    // The digest of the bytes added since the start; the digest must be
    // restarted before it is used again.
    std::optional<Digest> finish();

    // Whether the library loads (it is loaded by the first call here or the
    // first digest made), and the loader's reason when it does not.
    static bool isAvailable();
    static QString unavailableReason();

    // Makes digests from the library of another name for as long as it
    // lives, then puts back the system's (tests: a missing library).
    class LibraryOverride {
    public:
        explicit LibraryOverride(const char* soname);
        ~LibraryOverride();
        LibraryOverride(const LibraryOverride&) = delete;
        LibraryOverride& operator=(const LibraryOverride&) = delete;

    private:
        std::shared_ptr<const Library> m_previous;
    };

private:
    std::shared_ptr<const Library> m_library;
    void* m_context = nullptr;
};
