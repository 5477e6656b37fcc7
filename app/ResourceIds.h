/*
 * Distinct integer identifiers, written as plain macros for resources looked up by number.
 */
#pragma once
#define IDI_APPICON 1
#define IDP_WARNING 100
