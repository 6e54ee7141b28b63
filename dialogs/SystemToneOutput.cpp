/*
 * Synthesises sine tones and writes them to the default ALSA device, falling back to a silent wait
 * when that fails. The constructor loads the library once, and a null m_pLibrary from then on
 * means silence. Each tone opens, configures and closes the device itself, so none is held between
 * tones. The stop token is checked between chunks and also wakes the silent wait.
 */
#include "dialogs/SystemToneOutput.h"

#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

// The few entry points of the system's sound library that a tone needs, resolved at run time so
// that the program neither links against it nor needs its development files.
struct SystemToneOutput::SoundLibrary
{
    using Open = int (*)(void**, const char*, int, int);
    using SetParams = int (*)(void*, int, int, unsigned, unsigned, int, unsigned);
    using WriteFrames = long (*)(void*, const void*, unsigned long);
    using Recover = int (*)(void*, int, int);
    using Finish = int (*)(void*);
    using ErrorHandler = void (*)(const char*, int, const char*, int, const char*, ...);
    using SetErrorHandler = int (*)(ErrorHandler);

    // Values of the library's enumerations.
    static constexpr int STREAM_PLAYBACK = 0;
    static constexpr int FORMAT_S16_LE = 2;
    static constexpr int ACCESS_RW_INTERLEAVED = 3;

    void* m_pHandle = nullptr;
    Open m_pfnOpen = nullptr;
    SetParams m_pfnSetParams = nullptr;
    WriteFrames m_pfnWrite = nullptr;
    Recover m_pfnRecover = nullptr;
    Finish m_pfnDrain = nullptr;
    Finish m_pfnDrop = nullptr;
    Finish m_pfnClose = nullptr;

    static void Quiet(const char*, int, const char*, int, const char*, ...) {}

    bool Load()
    {
        m_pHandle = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
        if (m_pHandle == nullptr)
        {
            return false;
        }
        m_pfnOpen = reinterpret_cast<Open>(dlsym(m_pHandle, "snd_pcm_open"));
        m_pfnSetParams = reinterpret_cast<SetParams>(dlsym(m_pHandle, "snd_pcm_set_params"));
        m_pfnWrite = reinterpret_cast<WriteFrames>(dlsym(m_pHandle, "snd_pcm_writei"));
        m_pfnRecover = reinterpret_cast<Recover>(dlsym(m_pHandle, "snd_pcm_recover"));
        m_pfnDrain = reinterpret_cast<Finish>(dlsym(m_pHandle, "snd_pcm_drain"));
        m_pfnDrop = reinterpret_cast<Finish>(dlsym(m_pHandle, "snd_pcm_drop"));
        m_pfnClose = reinterpret_cast<Finish>(dlsym(m_pHandle, "snd_pcm_close"));
        // The error handler is optional, while the seven other entry points are required: after a
        // successful Load() they are called without null checks.
        auto pfnSetErrorHandler =
            reinterpret_cast<SetErrorHandler>(dlsym(m_pHandle, "snd_lib_error_set_handler"));
        if (m_pfnOpen == nullptr || m_pfnSetParams == nullptr || m_pfnWrite == nullptr ||
            m_pfnRecover == nullptr || m_pfnDrain == nullptr || m_pfnDrop == nullptr ||
            m_pfnClose == nullptr)
        {
            dlclose(m_pHandle);
            // Cleared so that the destructor does not close the handle a second time.
            m_pHandle = nullptr;
            return false;
        }
        if (pfnSetErrorHandler != nullptr)
        {
            // A machine without a sound device is normal here: the library must not print.
            pfnSetErrorHandler(&Quiet);
        }
        return true;
    }

    // Unloading can invalidate every resolved pointer, so no tone may be playing by now.
    ~SoundLibrary()
    {
        if (m_pHandle != nullptr)
        {
            dlclose(m_pHandle);
        }
    }
};

SystemToneOutput::SystemToneOutput()
{
    auto* pLibrary = new SoundLibrary;
    if (pLibrary->Load())
    {
        m_pLibrary = pLibrary;
    }
    else
    {
        delete pLibrary;
    }
}

SystemToneOutput::~SystemToneOutput()
{
    delete m_pLibrary;
}

void SystemToneOutput::PlayTone(int nFrequencyHz, int nDurationMs, std::stop_token stopToken)
{
    if (nDurationMs <= 0 || stopToken.stop_requested())
    {
        return;
    }
    // Taken before the device is tried, so time lost in a failed attempt counts towards the tone:
    // if a 200 ms tone fails after 30 ms, 170 ms of waiting remain.
    const auto start = std::chrono::steady_clock::now();
    const bool bPlayed = PlayOnDevice(nFrequencyHz, nDurationMs, stopToken);
    m_bAudible.store(bPlayed);
    if (!bPlayed)
    {
        // Keep the pattern's timing: wait out what is left of the tone.
        const auto nElapsedMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                    std::chrono::steady_clock::now() - start)
                                    .count();
        if (nElapsedMs < nDurationMs)
        {
            WaitSilently(static_cast<int>(nDurationMs - nElapsedMs), stopToken);
        }
    }
}

// Returns false if the device cannot be opened, configured or recovered. A tone cut short by the
// stop token still counts as played.
bool SystemToneOutput::PlayOnDevice(int nFrequencyHz, int nDurationMs,
                                    const std::stop_token& stopToken)
{
    if (m_pLibrary == nullptr)
    {
        return false;
    }
    constexpr unsigned SAMPLE_RATE_HZ = 48000;
    constexpr unsigned LATENCY_US = 50000;
    constexpr unsigned long CHUNK_FRAMES = SAMPLE_RATE_HZ / 100; // 10 ms per write

    void* pPcm = nullptr;
    // Mode 0 opens the device in blocking mode, so writes wait for buffer space and thereby pace
    // the loop below.
    if (m_pLibrary->m_pfnOpen(&pPcm, "default", SoundLibrary::STREAM_PLAYBACK, 0) < 0 ||
        pPcm == nullptr)
    {
        return false;
    }
    // With one channel a frame is a single sample, which is why the buffer holds CHUNK_FRAMES
    // values.
    if (m_pLibrary->m_pfnSetParams(pPcm, SoundLibrary::FORMAT_S16_LE,
                                   SoundLibrary::ACCESS_RW_INTERLEAVED, 1, SAMPLE_RATE_HZ, 1,
                                   LATENCY_US) < 0)
    {
        m_pLibrary->m_pfnClose(pPcm);
        return false;
    }

    // Multiplying before dividing keeps short tones exact: 5 ms gives 240 frames, 250 ms gives
    // 12000, or 25 chunks of 480.
    const unsigned long nTotalFrames =
        static_cast<unsigned long>(nDurationMs) * SAMPLE_RATE_HZ / 1000;
    std::vector<int16_t> samples(CHUNK_FRAMES);
    // Phase advance per frame in radians; at 1000 Hz a cycle takes 48 frames. The phase comes from
    // the absolute frame position, so chunks join without a jump.
    const double dStep = 2.0 * M_PI * nFrequencyHz / SAMPLE_RATE_HZ;
    unsigned long nWritten = 0;
    int nRecoveries = 0;
    bool bOk = true;
    while (nWritten < nTotalFrames && !stopToken.stop_requested())
    {
        const unsigned long nFrames = std::min(CHUNK_FRAMES, nTotalFrames - nWritten);
        for (unsigned long i = 0; i < nFrames; ++i)
        {
            // Half of full scale: loud enough for an alarm without clipping.
            samples[i] = static_cast<int16_t>(16000.0 * std::sin(dStep * (nWritten + i)));
        }
        const long nResult = m_pLibrary->m_pfnWrite(pPcm, samples.data(), nFrames);
        if (nResult < 0)
        {
            // An underrun or a suspended device: recover a few times, then give up.
            if (++nRecoveries > 5 ||
                m_pLibrary->m_pfnRecover(pPcm, static_cast<int>(nResult), 1) < 0)
            {
                bOk = false;
                break;
            }
            // nWritten has not moved, so the same frames are generated again. The recovery count
            // covers the whole tone: the sixth failed write ends it.
            continue;
        }
        // A write may accept fewer frames than offered; the next pass resumes at the first one not
        // taken.
        nWritten += static_cast<unsigned long>(nResult);
    }
    // Dropping discards queued sound so that a stop takes effect at once; draining blocks until
    // the queue has played, without which closing could cut off the tone's end.
    if (stopToken.stop_requested() || !bOk)
    {
        m_pLibrary->m_pfnDrop(pPcm);
    }
    else
    {
        m_pLibrary->m_pfnDrain(pPcm);
    }
    m_pLibrary->m_pfnClose(pPcm);
    return bOk;
}

void SystemToneOutput::WaitSilently(int nDurationMs, const std::stop_token& stopToken)
{
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock<std::mutex> lock(mutex);
    // The predicate is never true, so spurious wake-ups do not shorten the wait: only the timeout
    // or a stop request ends it.
    wake.wait_for(lock, stopToken, std::chrono::milliseconds(nDurationMs), [] { return false; });
}
