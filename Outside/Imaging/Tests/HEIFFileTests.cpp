/*
 * Writes HEIC files into a temporary directory through ImageDestination and reads them back
 * through ImageSource, comparing sizes, colours, thumbnails and tags. Colours are compared within
 * a tolerance, since the coding is lossy. Other tests give the reader a file cut short and one
 * over the pixel cap, and ask for destinations that must be refused. The last two need no files:
 * they check the prefix rules of ImageMetadata and its reading of XMP packets.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "Outside/Base/FileSystem.h"
#include "Outside/Imaging/ImageDestination.h"
#include "Outside/Imaging/ImageSource.h"
#include "Outside/Testing/TemporaryDirectory.h"

using namespace outside;
using namespace outside::imaging;

namespace {

constexpr const char* kNamespace = "https://example.invalid/ns/test/1.0/";

// Red grows to the right and green downwards, so the value to expect at a pixel follows from its
// place, and a mirrored or turned image would show.
Bitmap gradient(int width, int height) {
    Bitmap bitmap = Bitmap::filled(width, height, 0, 0, 0);
    bitmap.hasAlpha = false;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = bitmap.pixel(x, y);
            p[0] = std::uint8_t(x * 255 / width);
            p[1] = std::uint8_t(y * 255 / height);
            p[2] = 128;
        }
    return bitmap;
}

URL fileURL(const std::filesystem::path& path) { return *URL::fileURL(path); }

// `metadata` may be null, for an image without tags. The answer is that of finalize(); addImage()
// reports nothing here.
bool writeHEIC(const std::filesystem::path& path, const Bitmap& bitmap, const ImageMetadata* metadata) {
    auto destination = ImageDestination::withURL(fileURL(path), kImageTypeHEIC, 1);
    if (!destination) return false;
    destination->addImage(*Image::withBitmap(bitmap), metadata, {.embedThumbnail = true, .mergeMetadata = true});
    return destination->finalize();
}

TEST(HEIFFile, AWrittenImageReadsBackWithItsThumbnailAndTagsAndIsOwnerOnly) {
    outside::testing::TemporaryDirectory dir;
    ImageMetadata metadata;
    ASSERT_TRUE(metadata.registerNamespace(kNamespace, "test"));
    // Holds characters that XML gives a meaning, which must come back from the packet unchanged.
    ASSERT_TRUE(metadata.setTag("test:fileName", "a <b> & \"c\""));
    // "exif" needs no registration, unlike "test": that prefix is bound from the start.
    ASSERT_TRUE(metadata.setTag("exif:UserComment", "0.25"));
    const auto path = dir / "background.heic";
    ASSERT_TRUE(writeHEIC(path, gradient(64, 48), &metadata));

    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // The mask drops the file type bits; 0600 is reading and writing for the owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    auto source = ImageSource::withURL(fileURL(path));
    ASSERT_TRUE(source);
    EXPECT_EQ(source->type(), "image/heic");
    auto image = source->image();
    ASSERT_TRUE(image && image->decodedBitmap());
    const Bitmap& decoded = *image->decodedBitmap();
    ASSERT_EQ(decoded.width, 64);
    ASSERT_EQ(decoded.height, 48);
    // gradient() put 60 * 255 / 64 = 239 here and, for the next check, 44 * 255 / 48 = 233; the
    // coding may move each by up to 24.
    EXPECT_NEAR(decoded.pixel(60, 2)[0], 239, 24) << "lossy, yet the same picture";
    EXPECT_NEAR(decoded.pixel(2, 44)[1], 233, 24);

    auto thumbnail = source->thumbnail();
    ASSERT_TRUE(thumbnail && thumbnail->decodedBitmap());
    EXPECT_LT(thumbnail->decodedBitmap()->width, 64);

    auto tags = source->metadata();
    ASSERT_TRUE(tags);
    EXPECT_EQ(tags->tag("test:fileName"), "a <b> & \"c\"");
    EXPECT_EQ(tags->tag("exif:UserComment"), "0.25");
    EXPECT_EQ(tags->tag("test:missing"), std::nullopt);
}

TEST(HEIFFile, DamagedOrOversizedFilesAreRefusedWithoutDecoding) {
    outside::testing::TemporaryDirectory dir;
    const auto heic = dir / "whole.heic";
    ASSERT_TRUE(writeHEIC(heic, gradient(48, 32), nullptr));
    // The declared size is read without decoding, so a caller can tell "too large" apart.
    auto whole = ImageSource::withURL(fileURL(heic));
    ASSERT_TRUE(whole);
    ASSERT_TRUE(whole->pixelSize());
    EXPECT_EQ(whole->pixelSize()->width, 48);
    EXPECT_EQ(whole->pixelSize()->height, 32);
    auto bytes = readFile(heic, 1 << 20);
    ASSERT_TRUE(bytes);
    const auto truncated = dir / "truncated.heic";
    // The first half keeps the head by which the type is recognised but not the whole file, so
    // opening succeeds and decoding must fail.
    bytes->resize(bytes->size() / 2);
    ASSERT_TRUE(writeFileAtomically(truncated, *bytes));
    auto damaged = ImageSource::withURL(fileURL(truncated));
    ASSERT_TRUE(damaged) << "its head still says HEIC";
    EXPECT_EQ(damaged->image(), nullptr);
    EXPECT_EQ(damaged->thumbnail(), nullptr);

    // A PNG whose header declares 20000 x 20000 pixels: refused before its pixels are read.
    const std::uint8_t png[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                                0, 0, 0x4E, 0x20, 0, 0, 0x4E, 0x20, 8, 6, 0, 0, 0, 0xE3, 0x70, 0x46, 0x39};
    const auto huge = dir / "huge.png";
    ASSERT_TRUE(writeFileAtomically(huge, png));
    auto oversized = ImageSource::withURL(fileURL(huge));
    // Opening succeeds, as the cap is applied by image(): 20000 * 20000 is 400,000,000 pixels, and
    // kLargestPixelCount is 33,554,432.
    ASSERT_TRUE(oversized);
    EXPECT_EQ(oversized->image(), nullptr);
}

TEST(HEIFFile, DestinationsAreMadeOnlyForHEICImagesInAFile) {
    outside::testing::TemporaryDirectory dir;
    const auto url = fileURL(dir / "x.heic");
    EXPECT_TRUE(ImageDestination::withURL(url, kImageTypeHEIC, 1));
    // This call and the next two each break one condition: another media type, no images promised,
    // a URL that is not a file.
    EXPECT_FALSE(ImageDestination::withURL(url, "image/png", 1));
    EXPECT_FALSE(ImageDestination::withURL(url, kImageTypeHEIC, 0));
    EXPECT_FALSE(ImageDestination::withURL(*URL::parse("https://example.invalid/x.heic"), kImageTypeHEIC, 1));
    auto empty = ImageDestination::withURL(url, kImageTypeHEIC, 1);
    EXPECT_FALSE(empty->finalize()) << "no image was added";
    // A failed finalize() must not leave an empty file behind.
    EXPECT_FALSE(std::filesystem::exists(dir / "x.heic"));
    // The folder "missing" does not exist, yet the destination is still made; the failure shows
    // only in the result of finalize().
    auto unwritable = ImageDestination::withURL(fileURL(dir / "missing" / "x.heic"), kImageTypeHEIC, 1);
    unwritable->addImage(*Image::withBitmap(gradient(8, 8)), nullptr, {});
    EXPECT_FALSE(unwritable->finalize());
}

TEST(HEIFFile, AFileOfSeveralImagesIsReadImageByImage) {
    outside::testing::TemporaryDirectory dir;
    const auto path = dir / "day and night.heic";
    ImageMetadata metadata;
    ASSERT_TRUE(metadata.registerNamespace(kNamespace, "test"));
    ASSERT_TRUE(metadata.setTag("test:name", "day"));
    auto destination = ImageDestination::withURL(fileURL(path), kImageTypeHEIC, 2);
    ASSERT_TRUE(destination);
    // The two images differ in shape (16 by 8 and 8 by 16) and in grey (30 and 220), so that
    // mixing up their indexes would show.
    destination->addImage(*Image::withBitmap(Bitmap::filled(16, 8, 30, 30, 30)), &metadata, {.embedThumbnail = true});
    // Another destination for the same path, promised two images and given none. Its refusal must
    // not disturb the first one, which is finished below.
    EXPECT_FALSE(ImageDestination(path, 2).finalize()) << "fewer images than promised";
    // Added with default options, and still expected to have a thumbnail in the loop below.
    destination->addImage(*Image::withBitmap(Bitmap::filled(8, 16, 220, 220, 220)), nullptr, {});
    ASSERT_TRUE(destination->finalize());

    auto source = ImageSource::withURL(fileURL(path));
    ASSERT_TRUE(source);
    EXPECT_EQ(source->imageCount(), 2u);
    struct Case {
        std::size_t index;
        int width, grey;
    } cases[] = {{0, 16, 30}, {1, 8, 220}};
    for (const auto& c : cases) {
        auto image = source->imageAtIndex(c.index);
        ASSERT_TRUE(image && image->decodedBitmap()) << c.index;
        EXPECT_EQ(image->decodedBitmap()->width, c.width);
        // (4, 4) lies inside both shapes, and the tolerance of 6 is far smaller than the distance
        // between the two greys.
        EXPECT_NEAR(image->decodedBitmap()->pixel(4, 4)[0], c.grey, 6);
        auto thumbnail = source->thumbnailAtIndex(c.index);
        ASSERT_TRUE(thumbnail && thumbnail->decodedBitmap()) << "each image has its own thumbnail";
        EXPECT_NEAR(thumbnail->decodedBitmap()->pixel(0, 0)[0], c.grey, 6);
    }
    // With two images, index 2 is the first one past the end.
    EXPECT_EQ(source->imageAtIndex(2), nullptr);
    EXPECT_EQ(source->thumbnailAtIndex(2), nullptr);
    EXPECT_NEAR(source->image()->decodedBitmap()->pixel(0, 0)[0], 30, 6) << "the first is the primary image";
    // Only the first image was given tags, and metadata() answers for the first.
    EXPECT_EQ(source->metadata()->tag("test:name"), "day");
}

TEST(ImageMetadata, NamespacesBindOncePerPrefix) {
    ImageMetadata metadata;
    EXPECT_TRUE(metadata.registerNamespace(kNamespace, "test"));
    EXPECT_TRUE(metadata.registerNamespace(kNamespace, "test")) << "the same binding again";
    // A prefix keeps its first binding: another namespace for it is refused, while repeating the
    // same one is no error.
    EXPECT_FALSE(metadata.registerNamespace("https://other.invalid/", "test"));
    EXPECT_FALSE(metadata.registerNamespace("https://other.invalid/", "exif")) << "bound from the start";
    // An XML name cannot begin with a digit or, as in the last check, contain spaces.
    EXPECT_FALSE(metadata.registerNamespace(kNamespace, "1bad"));
    EXPECT_FALSE(metadata.registerNamespace("", "empty"));
    // A tag can be set only under a prefix that is already bound.
    EXPECT_FALSE(metadata.setTag("unknown:name", "x"));
    EXPECT_FALSE(metadata.setTag("test:not a name", "x"));
}

TEST(ImageMetadata, PacketsOfOtherWritersReadInBothPropertyForms) {
    // `tile` is written as an attribute and `fileName` as an element, and both must be read; the
    // list beside them must not make the packet fail. The prefix "t" is not registered here: it
    // comes from the packet itself.
    const std::string packet = R"(<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">
<rdf:Description rdf:about="" xmlns:t="https://example.invalid/ns/test/1.0/" t:tile="True">
<t:fileName>custom</t:fileName><t:list><rdf:Seq><rdf:li>skipped</rdf:li></rdf:Seq></t:list>
</rdf:Description></rdf:RDF></x:xmpmeta>)";
    // Three zero bytes follow the document, and reading must put up with them. They are added as a
    // string of a given length, since one built from a plain literal would end at the first zero.
    auto metadata = ImageMetadata::fromXMPPacket(packet + std::string(3, '\0'));
    ASSERT_TRUE(metadata);
    EXPECT_EQ(metadata->tag("t:tile"), "True");
    EXPECT_EQ(metadata->tag("t:fileName"), "custom");
    // Malformed XML gives no metadata at all, not an empty set of tags.
    EXPECT_EQ(ImageMetadata::fromXMPPacket("<x:xmpmeta><unclosed"), std::nullopt);
}

}  // namespace
