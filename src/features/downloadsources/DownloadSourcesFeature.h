#pragma once

#include "ui/feature/Feature.h"

class SmartDownloadSources;
struct CoreHooks;

// The download-source feature's entry points; no instances.
class DownloadSourcesFeature : public Feature {
public:
    QString id() const override { return QStringLiteral("download-sources"); }

    // Puts the catalogue's vocabulary into a set of core hooks: the parser's
    // source words, the download-URL patterns and the display names of source
    // keys. Whoever installs the hooks calls it (the registry's creation).
    static void lendVocabulary(CoreHooks& hooks);
    // The shared service.
    static SmartDownloadSources& makeService();
};
