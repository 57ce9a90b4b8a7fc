// Accounts and courses for the simulated platform, as the JSON it is started with.
#pragma once

#include <string>

#include "json.h"

// A course of one module and one topic holding plain cells x1..xN.
Json plainCourse(const std::string& id, const std::string& name, int cells);

// The platform with one student, "stu" (password "pw"), enrolled on every course of
// the array given.
Json oneStudent(const Json& courses);
