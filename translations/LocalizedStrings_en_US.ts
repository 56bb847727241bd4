<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name></name>
    <message id="ERROR_WRONG_ID">
        <source>The identifier or the password is not correct. Please check them and try again.</source>
        <translation>The identifier or the password is not correct. Please check them and try again.</translation>
    </message>
    <message id="ERROR_DB_CONNECT">
        <source>The server cannot reach its database at the moment. Please try again later.</source>
        <translation>The server cannot reach its database at the moment. Please try again later.</translation>
    </message>
    <message id="ERROR_LOGIN_DEFAULT">
        <source>The sign-in could not be completed. Please try again later.</source>
        <translation>The sign-in could not be completed. Please try again later.</translation>
    </message>
    <message id="ERROR_EXAM_UNAVAILABLE">
        <source>This exam cannot be shown at the moment. Please contact the imaging department.</source>
        <translation>This exam cannot be shown at the moment. Please contact the imaging department.</translation>
    </message>
    <message id="ERROR_MISSING_CREDENTIALS">
        <source>Please enter your identifier and your password.</source>
        <translation>Please enter your identifier and your password.</translation>
    </message>
    <message id="INFO_LAST_BOARD">
        <source>There are no more series in this exam.</source>
        <translation>There are no more series in this exam.</translation>
    </message>
    <message id="INFO_FIRST_SERIE">
        <source>This is the first series.</source>
        <translation>This is the first series.</translation>
    </message>
    <message id="INFO_LAST_SERIE">
        <source>This is the last series.</source>
        <translation>This is the last series.</translation>
    </message>
    <message id="LABEL_BORN">
        <source>Born</source>
        <translation>Born</translation>
    </message>
    <message id="LABEL_NUM">
        <source>No.</source>
        <translation>No.</translation>
    </message>
    <message id="LABEL_IMAGES">
        <source>images</source>
        <translation>images</translation>
    </message>
    <message id="LABEL_UNKNOWN">
        <source>Unknown</source>
        <translation>Unknown</translation>
    </message>
    <message id="TITLE_SEARCH">
        <source>Exams</source>
        <translation>Exams</translation>
    </message>
    <message id="TITLE_SEARCH_ORDER">
        <source>Patient file </source>
        <translation>Patient file </translation>
    </message>
    <message id="SEARCH_FORM_TITLE">
        <source>Search criteria</source>
        <translation>Search criteria</translation>
    </message>
    <message id="BUTTON_BACK">
        <source>Back</source>
        <translation>Back</translation>
    </message>
    <message id="BUTTON_SEARCH">
        <source>Search</source>
        <translation>Search</translation>
    </message>
    <message id="BUTTON_CRITERIA">
        <source>Criteria</source>
        <translation>Criteria</translation>
    </message>
    <message id="SEARCH_FORM_PATIENT_NAME">
        <source>Patient name</source>
        <translation>Patient name</translation>
    </message>
    <message id="SEARCH_FORM_BIRTH_DATE">
        <source>Birth date</source>
        <translation>Birth date</translation>
    </message>
    <message id="SEARCH_FORM_STUDY_START">
        <source>Exam from</source>
        <translation>Exam from</translation>
    </message>
    <message id="SEARCH_FORM_STUDY_END">
        <source>Exam to</source>
        <translation>Exam to</translation>
    </message>
    <message id="SEARCH_FORM_STUDY_NUMBER">
        <source>Exam number</source>
        <translation>Exam number</translation>
    </message>
    <message id="SEARCH_FORM_MODALITY">
        <source>Modality</source>
        <translation>Modality</translation>
    </message>
    <message id="LIST_EXAM_COUNT">
        <source>%1 exam(s)</source>
        <translation>%1 exam(s)</translation>
    </message>
    <message id="SIGNIN_TITLE_STUDY">
        <source>My exam</source>
        <translation>My exam</translation>
    </message>
    <message id="SIGNIN_TITLE_DOCTOR">
        <source>Prescribing doctor</source>
        <translation>Prescribing doctor</translation>
    </message>
    <message id="SIGNIN_TITLE_RADIOLOGIST">
        <source>Radiologist</source>
        <translation>Radiologist</translation>
    </message>
    <message id="SIGNIN_CAPTION_ID">
        <source>Identifier</source>
        <translation>Identifier</translation>
    </message>
    <message id="SIGNIN_CAPTION_PASSWORD">
        <source>Password</source>
        <translation>Password</translation>
    </message>
    <message id="SIGNIN_BUTTON">
        <source>Sign in</source>
        <translation>Sign in</translation>
    </message>
    <message id="SIGNIN_WARNING">
        <source>Reserved for authorised users</source>
        <translation>Reserved for authorised users</translation>
    </message>
    <message id="UI_ALERT_OK">
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message id="UI_TAB_STUDY">
        <source>Study</source>
        <translation>Study</translation>
    </message>
    <message id="UI_TAB_DOCTOR">
        <source>Doctor</source>
        <translation>Doctor</translation>
    </message>
    <message id="UI_TAB_RADIOLOGIST">
        <source>Radiologist</source>
        <translation>Radiologist</translation>
    </message>
    <message id="UI_TAB_SETTINGS">
        <source>Settings</source>
        <translation>Settings</translation>
    </message>
    <message id="UI_SETTINGS_TITLE">
        <source>Settings</source>
        <translation>Settings</translation>
    </message>
    <message id="UI_SETTINGS_SERVER">
        <source>Server</source>
        <translation>Server</translation>
    </message>
    <message id="UI_SETTINGS_SERVER_CAPTION">
        <source>server address</source>
        <translation>server address</translation>
    </message>
    <message id="UI_SETTINGS_BOOKMARKS">
        <source>Bookmarked series only</source>
        <translation>Bookmarked series only</translation>
    </message>
    <message id="UI_SETTINGS_DEMO">
        <source>Demo mode</source>
        <translation>Demo mode</translation>
    </message>
    <message id="UI_SETTINGS_SSL">
        <source>Try https first</source>
        <translation>Try https first</translation>
    </message>
    <message id="UI_SETTINGS_LANGUAGE">
        <source>Language</source>
        <translation>Language</translation>
    </message>
    <message id="UI_SETTINGS_VERSION">
        <source>Version</source>
        <translation>Version</translation>
    </message>
    <message id="UI_SETTINGS_CLEAR_CACHE">
        <source>Clear the cache and quit</source>
        <translation>Clear the cache and quit</translation>
    </message>
    <message id="UI_TOGGLE_ON">
        <source>ON</source>
        <translation>ON</translation>
    </message>
    <message id="UI_TOGGLE_OFF">
        <source>OFF</source>
        <translation>OFF</translation>
    </message>
    <message id="UI_NOT_BOOKMARKED">
        <source>Not bookmarked</source>
        <translation>Not bookmarked</translation>
    </message>
    <message id="UI_IMAGE_FAILED">
        <source>Image unavailable</source>
        <translation>Image unavailable</translation>
    </message>
    <message id="UI_IMAGES_FAILED">
        <source>%1 image(s) could not be loaded</source>
        <translation>%1 image(s) could not be loaded</translation>
    </message>
    <message id="UI_TIP_BACK">
        <source>Back</source>
        <translation>Back</translation>
    </message>
    <message id="UI_TIP_NEXT_BOARD">
        <source>Next series</source>
        <translation>Next series</translation>
    </message>
    <message id="UI_TIP_REPORT">
        <source>Report</source>
        <translation>Report</translation>
    </message>
    <message id="UI_TIP_BOARD">
        <source>Back to the series</source>
        <translation>Back to the series</translation>
    </message>
    <message id="UI_TIP_PREVIOUS_SERIE">
        <source>Previous series</source>
        <translation>Previous series</translation>
    </message>
    <message id="UI_TIP_NEXT_SERIE">
        <source>Next series</source>
        <translation>Next series</translation>
    </message>
    <message id="UI_TIP_TEXT_LARGER">
        <source>Larger text</source>
        <translation>Larger text</translation>
    </message>
    <message id="UI_TIP_TEXT_SMALLER">
        <source>Smaller text</source>
        <translation>Smaller text</translation>
    </message>
    <message id="OVERLAY_IMAGE_POSITION">
        <source>Image %1 / %2</source>
        <translation>Image %1 / %2</translation>
    </message>
    <message id="OVERLAY_ZOOM">
        <source>Zoom %1 %</source>
        <translation>Zoom %1 %</translation>
    </message>
    <message id="A11Y_OVERLAY">
        <source>Image information</source>
        <translation>Image information</translation>
    </message>
</context>
</TS>
