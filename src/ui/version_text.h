#pragma once

#include <QString>

// "v1.0.0 (build 1)", shown on the role chooser and the home screen.
QString appVersionText();
