#pragma once

class SmartDownloadSources;

// The download-source feature's entry points; no instances.
class DownloadSourcesFeature {
public:
    DownloadSourcesFeature() = delete;

    // Lends the catalogue's vocabulary to search (the parser's source words,
    // the download-URL patterns and the display names of source keys) and
    // returns the shared service. Calling it again installs the same values.
    static SmartDownloadSources& makeService();
};
