#pragma once
// The soak's account of the scan lines: every archive file read back record by record (records
// of each head, the header's counts, a clean end), and per head the comparison of the lines the
// console decoded with the lines in the files plus the lines it counted as not archived.

#include "services/IntegrityCounters.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// One archive file as read back.
struct ArchiveFileTally
{
    std::array<uint64_t, 2> nRecords{};      // records of head 1 and head 2
    std::array<uint16_t, 2> nHeaderCounts{}; // the header's counts of head 1 and head 2
    bool bReadable = false;                  // opened, whole header, ends after a whole record
    std::string strProblem;                  // why not, or why the counts disagree

    // The header's counts are the records of each head (16 bits, as stored).
    bool HasMatchingCounts() const;
};

// Reads strNativePath from its header to its end.
ArchiveFileTally TallyArchiveFile(const std::string& strNativePath);

class SoakLedger
{
public:
    // Adds a file's records to the totals; a file that is unreadable or whose counts disagree
    // is remembered with its problem.
    void AddFile(const std::string& strName, const ArchiveFileTally& tally);

    uint64_t GetFileRecords(int nHead) const { return m_nRecords[nHead == 1 ? 0 : 1]; }
    size_t GetFileCount() const { return m_nFiles; }
    // "<name>: <problem>" for each file that was unreadable or had wrong counts.
    const std::vector<std::string>& GetProblems() const { return m_problems; }

    // Compares one head: decoded = lines in the files + counted archive drops, and the archived
    // counter = lines in the files. Appends the figures and the drops by reason to lines; true
    // when both hold.
    static bool CompareHead(int nHead, const HeadIntegrityCounters& counters, uint64_t nFileRecords,
                            std::vector<std::string>& lines);

private:
    std::array<uint64_t, 2> m_nRecords{};
    size_t m_nFiles = 0;
    std::vector<std::string> m_problems;
};
