/*
 * Computes SHA-256 digests through function pointers looked up in libcrypto at run time. A digest
 * object picks its library once, on construction: a test's override if one is set, else the
 * process-wide system one. It keeps a shared reference to that library beside its own context.
 * Bytes go in through add, finish closes the computation, and restart must come before the next
 * round. A non-null context is the sign of validity, and every operation tests it before touching
 * the library pointer, which a move leaves null.
 */
#include "Sha256.h"

#include <QDebug>

#include <openssl/evp.h>

#include <atomic>
#include <mutex>
#include <utility>

#include <dlfcn.h>

// The library's functions this class calls, resolved from a handle of its own.
class Sha256::Library {
public:
    explicit Library(const char* soname)
    {
        // Its own namespace of symbols (RTLD_LOCAL): nothing else in the
        // process binds to it by accident. Kept loaded for the process's life
        // (libcrypto registers exit handlers of its own).
        m_handle = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        if (!m_handle) {
            const char* error = ::dlerror();
            m_reason = error ? QString::fromLocal8Bit(error) : QStringLiteral("%1 could not be loaded").arg(soname);
            return;
        }
        // The chain stops at the first symbol that is missing, so the reason names that one. A
        // library without EVP_MD_fetch counts as unusable even if it has EVP_sha256.
        const bool resolved = resolve(fetch, "EVP_MD_fetch") && resolve(sha256, "EVP_sha256")
            && resolve(newContext, "EVP_MD_CTX_new") && resolve(freeContext, "EVP_MD_CTX_free")
            && resolve(init, "EVP_DigestInit_ex") && resolve(update, "EVP_DigestUpdate")
            && resolve(final, "EVP_DigestFinal_ex");
        if (!resolved) {
            ::dlclose(m_handle);
            m_handle = nullptr;
            return;
        }
        // Fetched once from the default provider: fetching it for every file
        // costs more than hashing a small one.
        m_algorithm = fetch(nullptr, "SHA256", nullptr);
        if (!m_algorithm)
            m_algorithm = sha256();
        if (!m_algorithm) {
            m_reason = QStringLiteral("%1 has no SHA-256").arg(soname);
            m_handle = nullptr;
        }
    }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    bool isLoaded() const { return m_handle != nullptr; }
    const QString& reason() const { return m_reason; }
    const EVP_MD* algorithm() const { return m_algorithm; }

    decltype(&::EVP_MD_fetch) fetch = nullptr;
    decltype(&::EVP_sha256) sha256 = nullptr;
    decltype(&::EVP_MD_CTX_new) newContext = nullptr;
    decltype(&::EVP_MD_CTX_free) freeContext = nullptr;
    decltype(&::EVP_DigestInit_ex) init = nullptr;
    decltype(&::EVP_DigestUpdate) update = nullptr;
    decltype(&::EVP_DigestFinal_ex) final = nullptr;

private:
    // F is deduced from the member passed in, so each pointer gets the exact type the OpenSSL
    // header declares for that function.
    template <typename F>
    bool resolve(F& function, const char* name)
    {
        function = reinterpret_cast<F>(::dlsym(m_handle, name));
        if (!function)
            m_reason = QStringLiteral("libcrypto has no %1").arg(QLatin1String(name));
        return function != nullptr;
    }

    void* m_handle = nullptr;
    const EVP_MD* m_algorithm = nullptr;
    QString m_reason;
};

namespace {

// The library digests are made from: the system's, loaded on first use, or a
// test's.
std::shared_ptr<const Sha256::Library> g_override;
std::mutex g_overrideLock;

// Returns a shared reference, so a digest made under an override keeps its library after the
// override ends. The lock is released before the system library loads; the static below is
// initialised once even when several threads arrive together, so its warning prints at most once.
std::shared_ptr<const Sha256::Library> currentLibrary()
{
    {
        const std::lock_guard lock(g_overrideLock);
        if (g_override)
            return g_override;
    }
    static const std::shared_ptr<const Sha256::Library> system = [] {
        auto library = std::make_shared<const Sha256::Library>(SELVANE_CRYPTO_SONAME);
        if (!library->isLoaded())
            qWarning().noquote() << "selvane: no SHA-256 digests (duplicates cannot be compared):" << library->reason();
        return library;
    }();
    return system;
}

} // namespace

Sha256::Sha256() : m_library(currentLibrary())
{
    if (!m_library->isLoaded())
        return;
    m_context = m_library->newContext();
    // A context that cannot be initialised is freed at once, so that isValid() also means ready
    // for add.
    if (m_context && !restart()) {
        m_library->freeContext(static_cast<EVP_MD_CTX*>(m_context));
        m_context = nullptr;
    }
}

Sha256::~Sha256()
{
    if (m_context)
        m_library->freeContext(static_cast<EVP_MD_CTX*>(m_context));
}

Sha256::Sha256(Sha256&& other) noexcept
    : m_library(std::move(other.m_library)), m_context(std::exchange(other.m_context, nullptr))
{}

Sha256& Sha256::operator=(Sha256&& other) noexcept
{
    if (this != &other) {
        // The old context must be freed before m_library is replaced: it has to go back to the
        // library that made it.
        if (m_context)
            m_library->freeContext(static_cast<EVP_MD_CTX*>(m_context));
        m_library = std::move(other.m_library);
        m_context = std::exchange(other.m_context, nullptr);
    }
    return *this;
}

bool Sha256::restart()
{
    return m_context && m_library->init(static_cast<EVP_MD_CTX*>(m_context), m_library->algorithm(), nullptr) == 1;
}

bool Sha256::add(const void* data, size_t size)
{
    return m_context && m_library->update(static_cast<EVP_MD_CTX*>(m_context), data, size) == 1;
}

std::optional<Sha256::Digest> Sha256::finish()
{
    if (!m_context)
        return std::nullopt;
    Digest md{};
    unsigned int length = 0;
    // The length must match too: SHA-256 gives 32 bytes, the size of Digest, and anything else is
    // reported as a failure rather than as a partly filled array.
    if (m_library->final(static_cast<EVP_MD_CTX*>(m_context), md.data(), &length) != 1 || length != md.size())
        return std::nullopt;
    return md;
}

bool Sha256::isAvailable() { return currentLibrary()->isLoaded(); }

QString Sha256::unavailableReason() { return currentLibrary()->reason(); }

Sha256::LibraryOverride::LibraryOverride(const char* soname)
{
    // Loaded before the lock is taken, so other threads making digests do not wait for the dynamic
    // loader. Digests that already exist keep the library they began with.
    auto library = std::make_shared<const Library>(soname);
    const std::lock_guard lock(g_overrideLock);
    m_previous = std::exchange(g_override, std::move(library));
}

Sha256::LibraryOverride::~LibraryOverride()
{
    const std::lock_guard lock(g_overrideLock);
    // Each override puts back what it found, so nested ones must end in reverse order of their
    // creation.
    g_override = std::move(m_previous);
}
