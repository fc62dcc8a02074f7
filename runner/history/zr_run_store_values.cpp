// The values a store binds and reads back, each as every type.
#include "runner/history/zr_run_store_values.h"

#include <stdio.h>
#include <stdlib.h>

StoreValue zrNullValue() { return StoreValue(); }

StoreValue zrIntegerValue(int64_t value) {
    StoreValue v;
    v.type = ZR_VALUE_INTEGER;
    v.integer = value;
    return v;
}

StoreValue zrRealValue(double value) {
    StoreValue v;
    v.type = ZR_VALUE_REAL;
    v.real = value;
    return v;
}

StoreValue zrTextValue(const std::string& text) {
    StoreValue v;
    v.type = ZR_VALUE_TEXT;
    v.text = text;
    return v;
}

StoreValue zrBlobValue(const std::string& bytes) {
    StoreValue v;
    v.type = ZR_VALUE_BLOB;
    v.text = bytes;
    return v;
}

// Real values are truncated toward zero, so 2.9 gives 2 and -2.9 gives -2. Text is read as a
// decimal number by strtoll, so "42abc" gives 42 and text that does not begin with a number gives
// 0. NULL and BLOB fall to the default and give 0.
int64_t zrValueInteger(const StoreValue& value) {
    switch (value.type) {
    case ZR_VALUE_INTEGER: return value.integer;
    case ZR_VALUE_REAL: return (int64_t)value.real;
    case ZR_VALUE_TEXT: return strtoll(value.text.c_str(), nullptr, 10);
    default: return 0;
    }
}

double zrValueReal(const StoreValue& value) {
    switch (value.type) {
    case ZR_VALUE_INTEGER: return (double)value.integer;
    case ZR_VALUE_REAL: return value.real;
    case ZR_VALUE_TEXT: return strtod(value.text.c_str(), nullptr);
    default: return 0;
    }
}

std::string zrValueText(const StoreValue& value) {
    char number[40];
    switch (value.type) {
    case ZR_VALUE_INTEGER:
        snprintf(number, sizeof number, "%lld", (long long)value.integer);
        return number;
    case ZR_VALUE_REAL:
        // %.17g gives enough significant digits that zrValueReal reads the text back to the same
        // double.
        snprintf(number, sizeof number, "%.17g", value.real);
        return number;
    case ZR_VALUE_TEXT:
    case ZR_VALUE_BLOB: return value.text;
    default: return "";
    }
}

int zrIsServerLocation(const std::string& location) {
    return location.compare(0, 13, "postgresql://") == 0 || location.compare(0, 11, "postgres://") == 0;
}
