#pragma once
// How an export to a format other than AVI ended (GIF here, WebM and MP4
// through gst/web_export.h): Ok, or why not.
#include <string>

struct ExportResult
{
    bool Ok = false;
    std::string Message;  // why it failed (the system's reason when a write failed); empty when Ok
};
