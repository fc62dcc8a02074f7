// Two result files compared.
#pragma once

#include <string>

// Two result files (two runs, or two suites scenario by scenario) side by side with the
// ratio B / A of every statistic. Warnings name what makes the numbers incomparable.
int zrCompareResults(const std::string& textA, const std::string& textB, std::string* report,
                     std::string* warnings, std::string* error);
