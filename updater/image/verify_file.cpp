/*
 * Runs the shared image pass in verify mode over the whole source file against the device.
 */
#include "image_util.h"
#include "updater/image.h"

int UPDTVerifyFile(const char* pszSrc, const char* pszDevice, int64_t llExpected, int chunkSize)
{
    return qvx::image::ImagePassPath(qvx::image::Pass::kVerify, pszSrc, pszDevice, llExpected, chunkSize,
                                     qvx::image::Source::kWholeFile);
}
