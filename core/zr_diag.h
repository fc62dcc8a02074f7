// Diagnostics: every message goes to stderr through zrPrint, flushed per call.
#pragma once

extern int debugEnabled;  // ZR_DEBUG present in the environment, whatever its value

void zrReadDebugFlag();
void zrPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Reads one GL error and reports it; an unknown code ends the process with status 1.
void zrCheckGlError();
void zrReportGlError(unsigned int code);
