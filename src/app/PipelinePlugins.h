#pragma once

#include "capture/FCPPlugin.h"
#include "capture/OCRPlugin.h"
#include "capture/Plugin.h"

#include <memory>

namespace qv {

class HistoryBridge;

// Puts the text-recognition plug-in into the pipeline: the image bytes are read on the
// GUI thread, recognised on a worker thread (the engine is made on the first image), and
// the text is added as an OCR-text content to the item if it still exists.
class OCRPipelinePlugin : public Plugin {
public:
    OCRPipelinePlugin(std::shared_ptr<OCRPlugin> plugin, HistoryBridge &history);
    QString id() const override { return plugin_->id(); }
    void setId(const QString &) override {}
    bool canProcess(HistoryItem &item) override;
    void preProcess(HistoryItem &item, Completion done) override;

private:
    std::shared_ptr<OCRPlugin> plugin_;
    HistoryBridge &history_;
};

// Puts the Final Cut Pro plug-in into the pipeline: the clip's name and duration become
// the item's custom data and its readable text a plain-text content.
class FCPPipelinePlugin : public Plugin {
public:
    FCPPipelinePlugin(std::shared_ptr<FCPPlugin> plugin, HistoryBridge &history);
    QString id() const override { return plugin_->id(); }
    void setId(const QString &) override {}
    bool canProcess(HistoryItem &item) override;
    void preProcess(HistoryItem &item, Completion done) override;
    bool hasDisplayData(HistoryItem &item) override;

private:
    std::shared_ptr<FCPPlugin> plugin_;
    HistoryBridge &history_;
};

} // namespace qv
