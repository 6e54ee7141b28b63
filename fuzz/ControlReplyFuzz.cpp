// The replies of the control and text channels (both heads' status records, a calibration block
// and both heads' text messages, as the channels receive their payloads) through the status
// evaluation and every status text, the calibration store and the status log, down to the
// status window's drain. The log writes its day files into the scratch home folder; each input
// removes the file it wrote.

#include "fuzz/ControlReplyFuzz.h"
#include "app/EcStatusFields.h"
#include "app/StatusDrain.h"
#include "app/StatusLog.h"
#include "app/StatusText.h"
#include "fuzz/FuzzSupport.h"
#include "protocol/NRPacket.h"
#include "services/CalibrationStore.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>

namespace
{

// The status window's list as far as the drain needs one: it keeps the line count only.
class CountedLines : public StatusListTarget
{
public:
    int GetLineCount() const override { return m_nLines; }
    void DeleteFirstLine() override { m_nLines = m_nLines > 0 ? m_nLines - 1 : 0; }
    int AddLine(std::string_view, uint32_t) override { return m_nLines++; }
    void SetTopLine(int) override {}
    void SetHorizontalExtent(int) override {}

private:
    int m_nLines = 0;
};

StatusLog& GetLog()
{
    // A fixed clock: one day file, the same lines for the same input.
    static StatusLog log(ScratchHome() + "/Nerio_LOG",
                         []
                         {
                             StatusLog::LocalTime time;
                             time.nYear = 2026;
                             time.nMonth = 3;
                             time.nDay = 14;
                             time.nHour = 10;
                             time.nMinute = 20;
                             time.nSecond = 30;
                             return time;
                         });
    return log;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    using namespace ControlReplyInput;
    if (nSize > SIZE)
        return -1;
    std::array<uint8_t, SIZE> input{};
    if (nSize > 0)
        std::memcpy(input.data(), pData, nSize);

    // The packets the channels receive into, filled as the channels fill them.
    NRSensorStatusACKPacket status1;
    NRSensorStatusACKPacket status2;
    std::memcpy(status1.GetPayloadData(), &input[OFFSET_STATUS1], NR_SENSOR_STATUS_SIZE);
    std::memcpy(status2.GetPayloadData(), &input[OFFSET_STATUS2], NR_SENSOR_STATUS_SIZE);
    NRSensorCalACKPacket calibration;
    std::memcpy(calibration.GetPayloadData(), &input[OFFSET_CALIBRATION], NR_CALIBRATION_SIZE);
    NRTextPacket text1;
    NRTextPacket text2;
    std::memcpy(text1.GetPayloadData(), &input[OFFSET_TEXT1], NR_TEXT_PAYLOAD_SIZE);
    std::memcpy(text2.GetPayloadData(), &input[OFFSET_TEXT2], NR_TEXT_PAYLOAD_SIZE);
    const uint8_t nFlags = input[OFFSET_FLAGS];

    StatusLog& log = GetLog();

    StatusUpdateInput update;
    update.sensorStatus1 = status1.GetSensorStatus();
    update.sensorStatus2 = status2.GetSensorStatus();
    update.bSelected1 = (nFlags & 0x01) != 0;
    update.bSelected2 = (nFlags & 0x02) != 0;
    update.bConnected1 = (nFlags & 0x04) != 0;
    update.bConnected2 = (nFlags & 0x08) != 0;
    const StatusUpdateResult result = EvaluateStatusUpdate(update);
    for (const std::string* pLine :
         {&result.strStatusLine1, &result.strStatusLine2, &result.strStatusLine3,
          &result.strFaultList1, &result.strFaultList2})
        log.LogMessage(*pLine, LogLevel::Info);

    for (int nHead = 1; nHead <= 2; ++nHead)
    {
        const NRSensorStatus status = nHead == 1 ? update.sensorStatus1 : update.sensorStatus2;
        log.LogToFile(FormatSystemStatusLine(status));
        log.LogToFile(FormatHeadStatusLine(nHead, status));
        log.LogToFile(FormatFaultList(nHead, status.nFaultBits));
        for (const EcStatusField& field : EcStatusFields())
            FormatEcStatusField(field, nHead, status);
    }

    CalibrationStore calibrations;
    calibrations.SetCalibration(calibration.GetPayloadData(), 1 + (nFlags >> 6 & 1));
    std::array<uint8_t, NR_CALIBRATION_SIZE> calibration1{};
    std::array<uint8_t, NR_CALIBRATION_SIZE> calibration2{};
    calibrations.GetCalibrations(calibration1.data(), calibration2.data());

    log.LogHeadMessage(text1.GetText(), 1);
    log.LogHeadMessage(text2.GetText(), 2);
    log.LogMessage(text1.GetText(), LEVELS[input[OFFSET_LEVEL] % LEVELS.size()]);

    // The status window's tick takes every queued line.
    CountedLines lines;
    StatusDrain drain(&log);
    drain.Drain(lines);

    std::remove(log.GetLogFileName().c_str());
    return 0;
}
