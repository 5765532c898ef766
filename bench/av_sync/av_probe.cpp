// bench_av_probe: measures how far the sound a person hears is from the
// picture they see. It records a sound server's monitor with parec and reads
// one pixel of the X server at a high rate, both on the monotonic clock,
// while a test movie plays a white flash and a 1 kHz burst together every
// couple of seconds; then prints, per flash, when the burst was heard after
// the flash was shown (positive: the sound is late), and the mean, the
// spread and the drift.
//   bench_av_probe --device MONITOR --x X --y Y --seconds S [--start CMD] [--offsets FILE]
// CMD runs (through the shell) once the recording is under way, e.g. the
// click on Play. FILE gets the offsets (ms) appended, one a line.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRate = 48000;

double Seconds(Clock::time_point t, Clock::time_point origin)
{
    return std::chrono::duration<double>(t - origin).count();
}

struct Arrival
{
    double At;  // s: when the read returned
    size_t SamplesSoFar;  // samples recorded up to and including this read
};

struct Recording
{
    std::vector<int16_t> Samples;
    std::vector<Arrival> Arrivals;
};

// Reads parec's raw output until told to stop, stamping every read.
void Record(FILE* pipe, Clock::time_point origin, std::atomic<bool>& stop, Recording& out)
{
    const int fd = fileno(pipe);
    size_t pendingByte = 0;
    uint8_t half = 0;
    while (!stop) {
        uint8_t bytes[8192];
        const ssize_t n = read(fd, bytes, sizeof bytes);
        const double at = Seconds(Clock::now(), origin);
        if (n <= 0)
            break;
        size_t i = 0;
        if (pendingByte != 0) {
            out.Samples.push_back(int16_t(half | (bytes[0] << 8)));
            i = 1;
            pendingByte = 0;
        }
        for (; i + 1 < size_t(n); i += 2)
            out.Samples.push_back(int16_t(bytes[i] | (bytes[i + 1] << 8)));
        if (i < size_t(n)) {
            half = bytes[i];
            pendingByte = 1;
        }
        out.Arrivals.push_back({at, out.Samples.size()});
    }
}

// When sample `index` reached the monitor: a sample cannot arrive before it
// was recorded, so the earliest arrival less the samples after it, over the
// reads soon after it, is the tightest bound. (Reads before it would not do:
// the monitor delivers nothing while the sink rests.)
double SampleTime(const Recording& rec, size_t index)
{
    const size_t window = kRate / 2;
    double best = 1e30;
    for (const Arrival& a : rec.Arrivals) {
        if (a.SamplesSoFar < index || a.SamplesSoFar > index + window)
            continue;
        best = std::min(best, a.At - double(a.SamplesSoFar - index) / kRate);
    }
    return best;
}

// Sample indices where a burst starts after at least 0.3 s of quiet.
std::vector<size_t> BurstOnsets(const std::vector<int16_t>& s)
{
    std::vector<size_t> onsets;
    const int threshold = 6000;
    size_t quietSince = 0;
    bool loud = false;
    for (size_t i = 0; i < s.size(); ++i) {
        if (std::abs(int(s[i])) > threshold) {
            if (!loud && i - quietSince > size_t(kRate * 3 / 10))
                onsets.push_back(i);
            loud = true;
            quietSince = i;
        } else if (loud && i - quietSince > size_t(kRate / 50)) {
            loud = false;
        }
    }
    return onsets;
}

const char* Arg(int argc, char** argv, const char* name, const char* fallback)
{
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], name) == 0)
            return argv[i + 1];
    return fallback;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string device = Arg(argc, argv, "--device", "");
    const int x = std::atoi(Arg(argc, argv, "--x", "0"));
    const int y = std::atoi(Arg(argc, argv, "--y", "0"));
    const double seconds = std::atof(Arg(argc, argv, "--seconds", "30"));
    const char* start = Arg(argc, argv, "--start", nullptr);
    const char* offsetsFile = Arg(argc, argv, "--offsets", nullptr);
    if (device.empty()) {
        std::fprintf(stderr, "usage: bench_av_probe --device MONITOR --x X --y Y --seconds S [--start CMD]\n");
        return 1;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "bench_av_probe: no X display\n");
        return 1;
    }
    const Window root = DefaultRootWindow(display);

    const std::string command = "exec parec --device=" + device
        + " --raw --format=s16le --channels=1 --rate=" + std::to_string(kRate) + " --latency-msec=2 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        std::fprintf(stderr, "bench_av_probe: cannot start parec\n");
        return 1;
    }
    const Clock::time_point origin = Clock::now();
    std::atomic<bool> stop = false;
    Recording rec;
    std::thread recorder(Record, pipe, origin, std::ref(stop), std::ref(rec));

    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    if (start != nullptr && std::system(start) != 0)
        std::fprintf(stderr, "bench_av_probe: the start command failed\n");

    // Flash onsets: the midpoint between the last dark read and the first
    // bright one.
    std::vector<double> flashes;
    bool bright = true;  // what shows before the first read is no flash
    double lastRead = 0;
    size_t reads = 0;
    const double begin = Seconds(Clock::now(), origin);
    for (;;) {
        XImage* image = XGetImage(display, root, x, y, 1, 1, AllPlanes, ZPixmap);
        const double at = Seconds(Clock::now(), origin);
        ++reads;
        if (image != nullptr) {
            const unsigned long pixel = XGetPixel(image, 0, 0);
            XDestroyImage(image);
            const int level = int((pixel >> 16) & 0xff) + int((pixel >> 8) & 0xff) + int(pixel & 0xff);
            const bool nowBright = level > 3 * 200;
            if (nowBright && !bright)
                flashes.push_back((lastRead + at) / 2);
            bright = nowBright;
        }
        lastRead = at;
        if (at - begin > seconds)
            break;
    }
    const double readRate = double(reads) / (lastRead - begin);
    stop = true;
    pclose(pipe);  // ends parec, so the recorder's read returns
    recorder.join();
    XCloseDisplay(display);

    const std::vector<size_t> onsets = BurstOnsets(rec.Samples);
    std::vector<double> offsets;
    std::vector<double> when;
    std::printf("picture read at %.1f kHz; %zu flashes, %zu bursts\n", readRate / 1000, flashes.size(), onsets.size());
    std::printf("flash   at (s)   offset (ms, + = sound late)\n");
    for (size_t k = 0; k < flashes.size(); ++k) {
        const double f = flashes[k];
        for (size_t onset : onsets) {
            const double a = SampleTime(rec, onset);
            if (a > f - 0.5 && a < f + 0.7) {
                offsets.push_back((a - f) * 1000);
                when.push_back(f);
                std::printf("%5zu %9.3f %10.1f\n", k + 1, f - flashes[0], offsets.back());
                break;
            }
        }
    }
    if (offsetsFile != nullptr) {
        if (FILE* out = std::fopen(offsetsFile, "a")) {
            for (double o : offsets)
                std::fprintf(out, "%.2f\n", o);
            std::fclose(out);
        }
    }
    if (offsets.size() < 2) {
        std::printf("too few pairs to measure\n");
        return 2;
    }
    const double n = double(offsets.size());
    double mean = 0;
    for (double o : offsets)
        mean += o;
    mean /= n;
    double var = 0;
    for (double o : offsets)
        var += (o - mean) * (o - mean);
    const double sd = std::sqrt(var / (n - 1));
    // Drift: the least-squares slope of the offset over the play.
    double mt = 0;
    for (double t : when)
        mt += t;
    mt /= n;
    double sxy = 0, sxx = 0;
    for (size_t i = 0; i < offsets.size(); ++i) {
        sxy += (when[i] - mt) * (offsets[i] - mean);
        sxx += (when[i] - mt) * (when[i] - mt);
    }
    const double slope = sxx > 0 ? sxy / sxx : 0;
    std::printf("pairs %zu  mean %+.1f ms  sd %.1f ms  min %+.1f  max %+.1f  drift %+.2f ms/min\n", offsets.size(),
                mean, sd, *std::min_element(offsets.begin(), offsets.end()),
                *std::max_element(offsets.begin(), offsets.end()), slope * 60);
    return 0;
}
