/*
 * Writes a whole image file to a device in one write pass over the file, checked against the
 * expected length.
 */
#include "image_util.h"
#include "updater/image.h"

int UPDTCopyFile(const char* pszSrc, const char* pszDevice, int64_t llExpected, int chunkSize)
{
    return qvx::image::ImagePassPath(qvx::image::Pass::kWrite, pszSrc, pszDevice, llExpected, chunkSize,
                                     qvx::image::Source::kWholeFile);
}
