#pragma once
// Levels of the status log's messages. They are ordered: a plain message at any level above
// Sensor is shown behind "GUI: ".

enum class LogLevel : int
{
    Sensor = 2,  // "Sensor: " prefix at this level and below
    Info = 3,    // "GUI: " prefix above Sensor
    Warning = 4, // orange in the status window
    Error = 5,   // red
    Head1 = 6,   // text messages of head 1, blue
    Head2 = 7,   // text messages of head 2, green
    FileOnly = 8 // written to the day's file only
};
