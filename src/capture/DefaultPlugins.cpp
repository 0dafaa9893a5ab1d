/*
 * Assembles the capture pipeline from its plug-ins and hands the value transformer's registration
 * to the store's start-up.
 */
#include "capture/DefaultPlugins.h"

#include "capture/DuplicatePlugin.h"
#include "capture/FCPPlugin.h"
#include "capture/FinalCutProPasteboardManager.h"
#include "capture/OCRPlugin.h"
#include "capture/OCRUtils.h"
#include "capture/Plugins.h"
#include "foundation/FCPCustomDataTransformer.h"
#include "foundation/ValueTransformer.h"

namespace qv {

void DefaultPlugins::registerAll(Plugins &plugins, HistoryBridge &history, std::shared_ptr<TextRecognizer> recognizer)
{
    if (recognizer)
        plugins.registerPlugin(std::make_shared<OCRPlugin>(std::make_shared<OCRUtils>(std::move(recognizer))));
    plugins.registerPlugin(std::make_shared<FCPPlugin>(QString::fromLatin1(FinalCutProPasteboardManager::pasteboardType)));
    // Comes last because a successful merge removes the new item and completes with null, leaving
    // nothing for FCPPlugin to add clip data to.
    plugins.registerPlugin(std::make_shared<DuplicatePlugin>(history));
}

void DefaultPlugins::installTransformerRegistration()
{
    // Covers reads of stored clip data; FCPPlugin::preProcess registers again itself before it
    // writes.
    ValueTransformerRegistry::setStartupRegistration([] { FCPCustomDataTransformer::registerTransformer(); });
}

} // namespace qv
