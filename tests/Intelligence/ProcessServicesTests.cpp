/*
 * Builds two service sets from the same folder option and compares them: the pointers must be
 * filled in, the media store must sit on the expected folder, and the stores must be separate
 * objects. Both sets live until the end of a loop pass, so the addresses compared belong to live
 * objects.
 */
#include "Intelligence/ProcessServices.h"

#include "Intelligence/Classifier.h"
#include "Intelligence/EmbeddingService.h"
#include "Intelligence/ModelDownloader.h"
#include "Intelligence/VisionBackend.h"
#include "Media/MediaStore.h"
#include "Media/ThumbnailLoader.h"
#include "Platform/SettingsStore.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QFileInfo>

namespace tallowpin {
namespace {

using namespace tallowpin::test;

// Every service of a set is there, on the media folder given (or the data folder), and two sets share
// nothing, so a test's set never reaches the application's.
TEST(ProcessServices, MakesEveryServiceOnItsOwnFolders)
{
    TempFolder settings;
    TempFolder media;
    ASSERT_TRUE(settings.isValid() && media.isValid());
    // Done before the table asks for the default folder and before a set is built, so settings
    // read by either come from the temporary folder.
    SettingsStore::useDirectory(settings.path());

    const struct {
        const char* name;
        QString folder;
        QString expected;
    } cases[] = {
        {"the given folder", media.filePath("Media"), QFileInfo(media.filePath("Media")).absoluteFilePath()},
        {"the data folder", QString(), MediaStore::defaultBasePath()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProcessServices first(ProcessServices::Options{c.folder});
        ProcessServices second(ProcessServices::Options{c.folder});
        const Services& a = first.services();
        const Services& b = second.services();
        // The casts to const void* let pointers of unrelated types share one initializer list.
        for (const void* service :
             {static_cast<const void*>(a.http), static_cast<const void*>(a.language.get()),
              static_cast<const void*>(a.inProcessEngine), static_cast<const void*>(a.modelServer),
              static_cast<const void*>(a.vision), static_cast<const void*>(a.embeddings),
              static_cast<const void*>(a.similarity), static_cast<const void*>(a.media),
              static_cast<const void*>(a.thumbnails), static_cast<const void*>(a.downloader),
              static_cast<const void*>(a.transcripts.get())})
            EXPECT_NE(service, nullptr);
        EXPECT_EQ(a.media->basePath(), c.expected);
        // The test does not create the Media subfolder itself, so finding it here means that
        // building the set did.
        EXPECT_TRUE(QFileInfo(a.media->basePath()).isDir());
        EXPECT_NE(a.media, b.media);
        EXPECT_NE(a.embeddings, b.embeddings);
        EXPECT_NE(a.thumbnails, b.thumbnails);
        EXPECT_NE(a.transcripts, b.transcripts);
        // Building a set must not start a model download.
        EXPECT_EQ(a.downloader->phase(), ModelDownloader::Phase::idle());
    }
}

}   // namespace
}   // namespace tallowpin
