/*
 * Builds the front part of a LAS 1.4 point cloud file in memory: the public header, then a text
 * record describing the points and, if there is one, a record with the coordinate system.
 * ChooseScale picks the scale and offset with which an axis is stored as integers; the caller
 * passes them on through the Layout. HeaderBytes starts from a zeroed header, appends the records
 * and fills the header in last, because the offset of the point data depends on the records' total
 * size. Fields that are not written stay zero.
 */
#include "tools/raa/LasFormat.h"

#include <algorithm>

namespace las
{

namespace
{

constexpr uint8_t VERSION_MAJOR = 1;
constexpr uint8_t VERSION_MINOR = 4;
constexpr size_t IDENTIFIER_SIZE = 32;
constexpr size_t VLR_USER_ID_SIZE = 16;
constexpr size_t VLR_DESCRIPTION_SIZE = 32;
// The largest length the record header's 16-bit field can express.
constexpr size_t VLR_PAYLOAD_LIMIT = 65535;
constexpr uint16_t TEXT_AREA_DESCRIPTION_RECORD = 3; // of "LASF_Spec"
constexpr uint16_t OGC_WKT_RECORD = 2112;            // of "LASF_Projection"
constexpr int COARSEST_SCALE_EXPONENT = 9;

// Public header offsets.
constexpr size_t AT_SIGNATURE = 0;
constexpr size_t AT_GLOBAL_ENCODING = 6;
constexpr size_t AT_VERSION_MAJOR = 24;
constexpr size_t AT_VERSION_MINOR = 25;
constexpr size_t AT_SYSTEM_IDENTIFIER = 26;
constexpr size_t AT_GENERATING_SOFTWARE = 58;
constexpr size_t AT_CREATION_DAY = 90;
constexpr size_t AT_CREATION_YEAR = 92;
constexpr size_t AT_HEADER_SIZE = 94;
constexpr size_t AT_POINT_DATA_OFFSET = 96;
constexpr size_t AT_VLR_COUNT = 100;
constexpr size_t AT_POINT_FORMAT = 104;
constexpr size_t AT_POINT_LENGTH = 105;
// Legacy point counts at 107 and 111: zero for point formats 6 to 10.
constexpr size_t AT_SCALE = 131;
constexpr size_t AT_OFFSET = 155;
// Max and min alternate, so an axis takes 16 bytes: max x at 179, min x at 187, max y at 195.
constexpr size_t AT_MAX_X = 179; // then min x, max y, min y, max z, min z
// Waveform start (227), first extended record (235) and their count (243): none.
constexpr size_t AT_POINT_COUNT = 247;
constexpr size_t AT_POINTS_BY_RETURN = 255;

// Variable-length record header offsets.
constexpr size_t AT_VLR_USER_ID = 2;
constexpr size_t AT_VLR_RECORD_ID = 18;
constexpr size_t AT_VLR_LENGTH = 20;
constexpr size_t AT_VLR_DESCRIPTION = 22;

void PutU64(uint8_t* pBytes, uint64_t nValue)
{
    // Low half first, as LAS stores its numbers in little-endian order.
    ArchiveBytes::PutU32(pBytes, static_cast<uint32_t>(nValue));
    ArchiveBytes::PutU32(pBytes + 4, static_cast<uint32_t>(nValue >> 32));
}

void PutF64(uint8_t* pBytes, double dValue)
{
    uint64_t nBits = 0;
    // Copies the bit pattern; a cast to an integer would convert the value and lose its fraction.
    std::memcpy(&nBits, &dValue, sizeof(nBits));
    PutU64(pBytes, nBits);
}

// Text into a fixed field, cut to leave at least one terminating zero.
void PutText(uint8_t* pBytes, size_t nField, const std::string& strText)
{
    // Writes no padding or terminator itself, so the field must already be zeroed. A 32-byte field
    // takes at most 31 characters.
    std::memcpy(pBytes, strText.data(), std::min(strText.size(), nField - 1));
}

void AppendRecord(std::vector<uint8_t>& bytes, const char* pchUserId, uint16_t nRecordId,
                  const char* pchDescription, std::string strPayload)
{
    // A null-terminated string, cut to the record's limit.
    strPayload.resize(std::min(strPayload.size(), VLR_PAYLOAD_LIMIT - 1));
    // At most 65534 characters are left by now, so the length with the zero still fits 16 bits.
    strPayload.push_back('\0');
    const size_t nAt = bytes.size();
    bytes.resize(nAt + VLR_HEADER_SIZE + strPayload.size());
    // Taken after the resize, which may move the buffer.
    uint8_t* pRecord = bytes.data() + nAt;
    // The extra 1 offsets PutText's reserve, so that an id may fill all 16 bytes without a
    // terminator.
    PutText(pRecord + AT_VLR_USER_ID, VLR_USER_ID_SIZE + 1, pchUserId);
    ArchiveBytes::PutU16(pRecord + AT_VLR_RECORD_ID, nRecordId);
    ArchiveBytes::PutU16(pRecord + AT_VLR_LENGTH, static_cast<uint16_t>(strPayload.size()));
    PutText(pRecord + AT_VLR_DESCRIPTION, VLR_DESCRIPTION_SIZE, pchDescription);
    std::memcpy(pRecord + VLR_HEADER_SIZE, strPayload.data(), strPayload.size());
}

} // namespace

// Finds the finest power of ten at which the axis still fits the stored integers. Values are
// stored relative to a whole-number offset near the middle, which keeps them small. For 10.2 to
// 20.6 the offset is 15 and the farther end lies 5.6 away; that distance decides the scale. If no
// exponent fits, the coarsest scale remains.
void ChooseScale(double dMin, double dMax, double& dScale, double& dOffset)
{
    dOffset = std::round((dMin + dMax) / 2.0);
    const double dHalf = std::max(std::fabs(dMax - dOffset), std::fabs(dMin - dOffset));
    for (int nExponent = FINEST_SCALE_EXPONENT; nExponent <= COARSEST_SCALE_EXPONENT; ++nExponent)
    {
        dScale = std::pow(10.0, nExponent);
        if (dHalf / dScale <= STORED_COORDINATE_LIMIT)
        {
            return;
        }
    }
}

std::vector<uint8_t> HeaderBytes(const Layout& layout)
{
    std::vector<uint8_t> bytes(HEADER_SIZE, 0);
    AppendRecord(bytes, "LASF_Spec", TEXT_AREA_DESCRIPTION_RECORD, "what the points are",
                 layout.strDescription);
    uint32_t nRecords = 1;
    if (!layout.strWkt.empty())
    {
        AppendRecord(bytes, "LASF_Projection", OGC_WKT_RECORD, "OGC coordinate system WKT",
                     layout.strWkt);
        ++nRecords;
    }
    // Taken once the records are in, since appending them may move the buffer.
    uint8_t* pHeader = bytes.data();
    std::memcpy(pHeader + AT_SIGNATURE, "LASF", 4);
    // The WKT bit is set even without a WKT record, as LAS demands it for point formats 6 to 10.
    ArchiveBytes::PutU16(pHeader + AT_GLOBAL_ENCODING,
                         GLOBAL_ENCODING_ADJUSTED_GPS_TIME | GLOBAL_ENCODING_WKT);
    pHeader[AT_VERSION_MAJOR] = VERSION_MAJOR;
    pHeader[AT_VERSION_MINOR] = VERSION_MINOR;
    PutText(pHeader + AT_SYSTEM_IDENTIFIER, IDENTIFIER_SIZE, "Nerio underwater laser scanner");
    PutText(pHeader + AT_GENERATING_SOFTWARE, IDENTIFIER_SIZE, std::string("raa ") + NERIO_VERSION);
    ArchiveBytes::PutU16(pHeader + AT_CREATION_DAY, layout.nCreationDayOfYear);
    ArchiveBytes::PutU16(pHeader + AT_CREATION_YEAR, layout.nCreationYear);
    ArchiveBytes::PutU16(pHeader + AT_HEADER_SIZE, static_cast<uint16_t>(HEADER_SIZE));
    // The points follow the last record directly. A 100-character description without WKT takes 54
    // + 101 bytes after the 375-byte header, so they start at 530.
    ArchiveBytes::PutU32(pHeader + AT_POINT_DATA_OFFSET, static_cast<uint32_t>(bytes.size()));
    ArchiveBytes::PutU32(pHeader + AT_VLR_COUNT, nRecords);
    pHeader[AT_POINT_FORMAT] = POINT_FORMAT;
    ArchiveBytes::PutU16(pHeader + AT_POINT_LENGTH, static_cast<uint16_t>(POINT_SIZE));
    for (size_t nAxis = 0; nAxis < 3; ++nAxis)
    {
        PutF64(pHeader + AT_SCALE + 8 * nAxis, layout.scale[nAxis]);
        PutF64(pHeader + AT_OFFSET + 8 * nAxis, layout.offset[nAxis]);
        PutF64(pHeader + AT_MAX_X + 16 * nAxis, layout.max[nAxis]);
        PutF64(pHeader + AT_MAX_X + 16 * nAxis + 8, layout.min[nAxis]);
    }
    PutU64(pHeader + AT_POINT_COUNT, layout.nPoints);
    for (size_t nReturn = 0; nReturn < RETURN_COUNTS; ++nReturn)
    {
        PutU64(pHeader + AT_POINTS_BY_RETURN + 8 * nReturn, layout.byReturn[nReturn]);
    }
    return bytes;
}

} // namespace las
