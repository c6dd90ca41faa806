#pragma once
// The widget layer over Tk: include this for every class of it.
#include "ui/toolkit/app.h"
#include "ui/toolkit/color.h"
#include "ui/toolkit/containers.h"
#include "ui/toolkit/controls.h"
#include "ui/toolkit/font.h"
#include "ui/toolkit/menu.h"
#include "ui/toolkit/messagebox.h"
#include "ui/toolkit/widget.h"
