// Resource numbers of QuorvaneBiometric.dll, for its resource script and its sources.
#pragma once

#define IDS_QUORVANE 100         // the project's name (string table)
#define IDR_APPID 101            // REGISTRY: the AppID script
#define IDB_TOOLBOX 102          // BITMAP: the control's toolbox picture
#define IDR_CONTROL 103          // REGISTRY: the control's script
#define IDD_PROPERTY_PAGE 104    // DIALOG: the property page
#define IDS_PAGE_TITLE 105       // the property page's title, help file and help string
#define IDS_PAGE_HELP_FILE 106
#define IDS_PAGE_DOC_STRING 107
#define IDR_PROPERTY_PAGE 108    // REGISTRY: the property page's script
