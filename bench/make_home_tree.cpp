// Makes a realistic home folder for the folder-walk benchmarks.
//
//   make_home_tree <root> [files]
//
// Given a number of files, the six folders' contents are made again (the
// copies of an older home, kept under Documents) until the tree holds that
// many files; the last copy stops at that number.
//
// The six standard folders (Desktop, Documents, Downloads, Pictures, Videos,
// Music) with nesting down to ten levels below <root>, source projects with
// hidden version-control folders and dependency folders, photo years, a music
// collection, packages (application bundles, a photos library, document
// packages, project packages), hidden caches and settings with many files, and
// a few large files. Sizes are set with ftruncate, so the tree takes little
// disk space. The same tree comes out on every run (fixed seed). When done, it
// writes "<root>/.tree-complete" holding the number of regular files made.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::mt19937_64 rng(20240611);
long long filesMade = 0;
long long fileLimit = std::numeric_limits<long long>::max();

long long between(long long lo, long long hi) { return std::uniform_int_distribution<long long>(lo, hi)(rng); }

template <typename T>
const T& pick(const std::vector<T>& v)
{
    return v[size_t(between(0, (long long)v.size() - 1))];
}

void mkdirs(const std::string& path)
{
    std::string cur;
    size_t pos = 0;
    while (pos != std::string::npos) {
        pos = path.find('/', pos + 1);
        cur = path.substr(0, pos);
        if (!cur.empty() && ::mkdir(cur.c_str(), 0755) != 0 && errno != EEXIST) {
            std::perror(cur.c_str());
            std::exit(1);
        }
    }
}

void file(const std::string& path, long long size)
{
    if (filesMade >= fileLimit)
        return;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        std::perror(path.c_str());
        std::exit(1);
    }
    if (size > 0 && ::ftruncate(fd, size) != 0)
        std::perror(path.c_str());
    ::close(fd);
    ++filesMade;
}

long long smallSize() { return between(200, 200 * 1024); }
long long mediaSize() { return between(500 * 1024, 12 * 1024 * 1024); }

const std::vector<std::string> docExt{"pdf", "docx", "txt", "md", "xlsx", "pptx", "odt", "csv", "rtf", "epub"};
const std::vector<std::string> codeExt{"c", "h", "cpp", "py", "js", "ts", "rs", "go", "java", "json", "yml", "o"};
const std::vector<std::string> imageExt{"jpg", "jpeg", "png", "heic", "gif", "webp", "raw", "dng"};
const std::vector<std::string> downloadExt{"pdf",     "zip", "dmg",  "deb", "AppImage", "tar.gz", "png",
                                           "jpg",     "mp4", "docx", "iso", "rpm",      "csv",    "exe",
                                           "torrent", "mp3", "7z",   "pkg", "txt",      "epub"};
const std::vector<std::string> words{"report",   "invoice", "notes",     "draft", "summary", "budget",
                                     "plan",     "letter",  "meeting",   "photo", "scan",    "receipt",
                                     "design",   "spec",    "todo",      "paper", "thesis",  "slides",
                                     "contract", "résumé",  "übersicht", "项目",  "menu",    "trip"};

std::string word() { return pick(words); }
std::string name(const std::string& ext) { return word() + "-" + std::to_string(between(1, 99999)) + "." + ext; }

// A project: sources nested down to `depth` levels, a hidden .git with many
// objects and, for some, a node_modules folder.
void project(const std::string& dir, int depth, int sources)
{
    mkdirs(dir);
    file(dir + "/README.md", smallSize());
    file(dir + "/Makefile", smallSize());
    for (int i = 0; i < sources; ++i) {
        std::string d = dir + "/src";
        const int levels = int(between(0, depth));
        for (int l = 0; l < levels; ++l) {
            d += '/';
            d += char('a' + between(0, 3));
        }
        mkdirs(d);
        file(d + "/" + word() + std::to_string(i) + "." + pick(codeExt), smallSize());
    }
    const std::string git = dir + "/.git/objects";
    for (int i = 0; i < sources * 2; ++i) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "%02x", int(between(0, 255)));
        mkdirs(git + "/" + hex);
        file(git + "/" + hex + "/" + std::to_string(between(100000000, 999999999)) + "abcdef", smallSize());
    }
    file(dir + "/.gitignore", 100);
    if (between(0, 2) == 0) {
        for (int m = 0; m < 30; ++m) {
            const std::string mod = dir + "/node_modules/pkg" + std::to_string(m) + "/lib";
            mkdirs(mod);
            for (int f = 0; f < 20; ++f)
                file(mod + "/index" + std::to_string(f) + ".js", smallSize());
            file(dir + "/node_modules/pkg" + std::to_string(m) + "/package.json", 500);
        }
    }
}

// A package folder with contents below it (noise for the library).
void package(const std::string& dir, int files)
{
    mkdirs(dir + "/Contents/Resources/en.lproj");
    mkdirs(dir + "/Contents/MacOS");
    file(dir + "/Contents/Info.plist", 2000);
    file(dir + "/Contents/MacOS/main", mediaSize());
    for (int i = 0; i < files; ++i)
        file(dir + "/Contents/Resources/" + (i % 3 == 0 ? "en.lproj/" : "") + "res" + std::to_string(i) + ".png",
             smallSize());
}

// The six standard folders under `root` and what a person keeps in them.
void visibleFolders(const std::string& root)
{
    for (const char* folder : {"Desktop", "Documents", "Downloads", "Pictures", "Videos", "Music"})
        mkdirs(root + "/" + folder);

    // Desktop: loose files, screenshots, a few folders.
    for (int i = 0; i < 1500; ++i)
        file(root + "/Desktop/" + name(pick(docExt)), smallSize());
    for (int i = 0; i < 800; ++i)
        file(root + "/Desktop/Screenshot " + std::to_string(2020 + i % 5) + "-0" + std::to_string(1 + i % 9) + " at "
                 + std::to_string(i) + ".png",
             mediaSize());
    for (int d = 0; d < 20; ++d) {
        const std::string dir = root + "/Desktop/Folder " + std::to_string(d);
        mkdirs(dir);
        for (int i = 0; i < 60; ++i)
            file(dir + "/" + name(pick(docExt)), smallSize());
    }

    // Documents: work archive nested by year and month, projects, packages.
    for (int y = 2014; y <= 2024; ++y) {
        for (int m = 1; m <= 12; ++m) {
            const std::string dir = root + "/Documents/Work/Reports/" + std::to_string(y) + "/" + std::to_string(m);
            mkdirs(dir);
            for (int i = 0; i < 70; ++i)
                file(dir + "/" + name(pick(docExt)), smallSize());
        }
    }
    for (int p = 0; p < 60; ++p)
        project(root + "/Documents/Projects/project" + std::to_string(p), 7, 300);
    for (int p = 0; p < 20; ++p) {
        const std::string x = root + "/Documents/Projects/project" + std::to_string(p) + "/App.xcodeproj";
        mkdirs(x + "/project.xcworkspace/xcuserdata");
        for (int i = 0; i < 30; ++i)
            file(x + "/project.xcworkspace/xcuserdata/state" + std::to_string(i), smallSize());
        file(x + "/project.pbxproj", smallSize());
    }
    for (int i = 0; i < 200; ++i) {
        const std::string pages = root + "/Documents/Letters/" + word() + std::to_string(i) + ".pages";
        mkdirs(pages + "/Data");
        file(pages + "/Index.zip", smallSize());
        file(pages + "/Data/preview.jpg", smallSize());
        file(pages + "/preview.jpg", smallSize());
    }
    // Deep nesting down to level 10 below the root.
    for (int i = 0; i < 3000; ++i) {
        std::string d = root + "/Documents/Archive";
        const int levels = int(between(1, 8));
        for (int l = 0; l < levels; ++l)
            d += "/level" + std::to_string(l) + char('a' + between(0, 2));
        mkdirs(d);
        file(d + "/" + name(pick(docExt)), smallSize());
    }

    // Downloads: installers, archives, extracted folders, application bundles, big files.
    for (int i = 0; i < 4000; ++i)
        file(root + "/Downloads/" + name(pick(downloadExt)), between(0, 9) == 0 ? mediaSize() : smallSize());
    for (int i = 0; i < 40; ++i) {
        const std::string dir = root + "/Downloads/extracted-" + std::to_string(i);
        mkdirs(dir + "/docs");
        for (int f = 0; f < 80; ++f)
            file(dir + (f % 2 ? "/docs/" : "/") + name(pick(codeExt)), smallSize());
    }
    for (int i = 0; i < 15; ++i)
        package(root + "/Downloads/Tool" + std::to_string(i) + ".app", 200);
    file(root + "/Downloads/debian-12-dvd.iso", 3800LL * 1024 * 1024);
    file(root + "/Downloads/dataset.tar.gz", 1200LL * 1024 * 1024);

    // Pictures: photos by year and month, screenshots, a photos library package.
    for (int y = 2012; y <= 2024; ++y) {
        for (int m = 1; m <= 12; ++m) {
            const std::string dir =
                root + "/Pictures/Photos/" + std::to_string(y) + "/" + (m < 10 ? "0" : "") + std::to_string(m);
            mkdirs(dir);
            for (int i = 0; i < 280; ++i)
                file(dir + "/IMG_" + std::to_string(y * 10000 + m * 100 + i) + "." + pick(imageExt), mediaSize());
        }
    }
    mkdirs(root + "/Pictures/Screenshots");
    for (int i = 0; i < 1500; ++i)
        file(root + "/Pictures/Screenshots/Screenshot from 2024-" + std::to_string(i) + ".png", mediaSize());
    for (int d = 0; d < 16; ++d) {
        const std::string dir = root + "/Pictures/Photos Library.photoslibrary/originals/" + std::to_string(d);
        mkdirs(dir);
        for (int i = 0; i < 800; ++i)
            file(dir + "/" + std::to_string(i) + ".heic", mediaSize());
    }

    // Videos and Music.
    for (int i = 0; i < 1500; ++i) {
        const std::string dir = root + "/Videos/" + std::to_string(2015 + i % 10);
        mkdirs(dir);
        file(dir + "/clip" + std::to_string(i) + (i % 3 ? ".mp4" : ".mkv"), mediaSize());
    }
    file(root + "/Videos/holiday-4k.mov", 6LL * 1024 * 1024 * 1024);
    for (int a = 0; a < 400; ++a) {
        for (int b = 0; b < 3; ++b) {
            const std::string dir = root + "/Music/Artist " + std::to_string(a) + "/Album " + std::to_string(b);
            mkdirs(dir);
            for (int t = 0; t < 12; ++t)
                file(dir + "/" + std::to_string(t + 1) + " Track." + (t % 4 ? "mp3" : "flac"), mediaSize());
            file(dir + "/cover.jpg", smallSize());
        }
    }
}

// Hidden settings and caches below `root`.
void hiddenFolders(const std::string& root)
{
    // Many files in caches.
    for (int d = 0; d < 256; ++d) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "%02x", d);
        const std::string dir = root + "/.cache/thumbnails/large/" + hex;
        mkdirs(dir);
        for (int i = 0; i < 90; ++i)
            file(dir + "/" + std::to_string(between(1000000, 9999999)) + ".png", smallSize());
    }
    for (int d = 0; d < 100; ++d) {
        const std::string dir = root + "/.cache/browser/Cache_Data/" + std::to_string(d);
        mkdirs(dir);
        for (int i = 0; i < 150; ++i)
            file(dir + "/f_" + std::to_string(i), smallSize());
    }
    for (int d = 0; d < 40; ++d) {
        const std::string dir = root + "/.local/share/app" + std::to_string(d) + "/data";
        mkdirs(dir);
        for (int i = 0; i < 120; ++i)
            file(dir + "/" + name(pick(codeExt)), smallSize());
    }
    for (int d = 0; d < 60; ++d) {
        const std::string dir = root + "/.config/tool" + std::to_string(d);
        mkdirs(dir);
        for (int i = 0; i < 25; ++i)
            file(dir + "/settings" + std::to_string(i) + ".conf", 300);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: %s <root> [files]\n", argv[0]);
        return 2;
    }
    const std::string root = argv[1];
    visibleFolders(root);
    hiddenFolders(root);
    if (argc == 3) {
        fileLimit = std::atoll(argv[2]);
        for (int copy = 1; filesMade < fileLimit; ++copy)
            visibleFolders(root + "/Documents/Old home " + std::to_string(copy));
    }

    const std::string marker = root + "/.tree-complete";
    if (FILE* f = std::fopen(marker.c_str(), "w")) {
        std::fprintf(f, "%lld\n", filesMade);
        std::fclose(f);
    }
    std::printf("made %lld files under %s\n", filesMade, root.c_str());
    return 0;
}
