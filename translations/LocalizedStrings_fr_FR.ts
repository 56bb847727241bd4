<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr_FR">
<context>
    <name></name>
    <message id="ERROR_WRONG_ID">
        <source>The identifier or the password is not correct. Please check them and try again.</source>
        <translation>L'identifiant ou le mot de passe est incorrect. Veuillez les vérifier et réessayer.</translation>
    </message>
    <message id="ERROR_DB_CONNECT">
        <source>The server cannot reach its database at the moment. Please try again later.</source>
        <translation>Le serveur ne parvient pas à joindre sa base de données pour le moment. Veuillez réessayer plus tard.</translation>
    </message>
    <message id="ERROR_LOGIN_DEFAULT">
        <source>The sign-in could not be completed. Please try again later.</source>
        <translation>La connexion n'a pas pu aboutir. Veuillez réessayer plus tard.</translation>
    </message>
    <message id="ERROR_EXAM_UNAVAILABLE">
        <source>This exam cannot be shown at the moment. Please contact the imaging department.</source>
        <translation>Cet examen ne peut pas être affiché pour le moment. Veuillez contacter le service d'imagerie.</translation>
    </message>
    <message id="ERROR_MISSING_CREDENTIALS">
        <source>Please enter your identifier and your password.</source>
        <translation>Veuillez saisir votre identifiant et votre mot de passe.</translation>
    </message>
    <message id="INFO_LAST_BOARD">
        <source>There are no more series in this exam.</source>
        <translation>Cet examen ne comporte pas d'autre série.</translation>
    </message>
    <message id="INFO_FIRST_SERIE">
        <source>This is the first series.</source>
        <translation>Vous êtes sur la première série.</translation>
    </message>
    <message id="INFO_LAST_SERIE">
        <source>This is the last series.</source>
        <translation>Vous êtes sur la dernière série.</translation>
    </message>
    <message id="LABEL_BORN">
        <source>Born</source>
        <translation>Né(e) le</translation>
    </message>
    <message id="LABEL_NUM">
        <source>No.</source>
        <translation>N°</translation>
    </message>
    <message id="LABEL_IMAGES">
        <source>images</source>
        <translation>images</translation>
    </message>
    <message id="LABEL_UNKNOWN">
        <source>Unknown</source>
        <translation>Inconnu</translation>
    </message>
    <message id="TITLE_SEARCH">
        <source>Exams</source>
        <translation>Examens</translation>
    </message>
    <message id="TITLE_SEARCH_ORDER">
        <source>Patient file </source>
        <translation>Dossier patient </translation>
    </message>
    <message id="SEARCH_FORM_TITLE">
        <source>Search criteria</source>
        <translation>Critères de recherche</translation>
    </message>
    <message id="BUTTON_BACK">
        <source>Back</source>
        <translation>Retour</translation>
    </message>
    <message id="BUTTON_SEARCH">
        <source>Search</source>
        <translation>Rechercher</translation>
    </message>
    <message id="BUTTON_CRITERIA">
        <source>Criteria</source>
        <translation>Critères</translation>
    </message>
    <message id="SEARCH_FORM_PATIENT_NAME">
        <source>Patient name</source>
        <translation>Nom du patient</translation>
    </message>
    <message id="SEARCH_FORM_BIRTH_DATE">
        <source>Birth date</source>
        <translation>Date de naissance</translation>
    </message>
    <message id="SEARCH_FORM_STUDY_START">
        <source>Exam from</source>
        <translation>Examen du</translation>
    </message>
    <message id="SEARCH_FORM_STUDY_END">
        <source>Exam to</source>
        <translation>Examen au</translation>
    </message>
    <message id="SEARCH_FORM_STUDY_NUMBER">
        <source>Exam number</source>
        <translation>Numéro d'examen</translation>
    </message>
    <message id="SEARCH_FORM_MODALITY">
        <source>Modality</source>
        <translation>Modalité</translation>
    </message>
    <message id="LIST_EXAM_COUNT">
        <source>%1 exam(s)</source>
        <translation>%1 examen(s)</translation>
    </message>
    <message id="SIGNIN_TITLE_STUDY">
        <source>My exam</source>
        <translation>Mon examen</translation>
    </message>
    <message id="SIGNIN_TITLE_DOCTOR">
        <source>Prescribing doctor</source>
        <translation>Médecin prescripteur</translation>
    </message>
    <message id="SIGNIN_TITLE_RADIOLOGIST">
        <source>Radiologist</source>
        <translation>Radiologue</translation>
    </message>
    <message id="SIGNIN_CAPTION_ID">
        <source>Identifier</source>
        <translation>Identifiant</translation>
    </message>
    <message id="SIGNIN_CAPTION_PASSWORD">
        <source>Password</source>
        <translation>Mot de passe</translation>
    </message>
    <message id="SIGNIN_BUTTON">
        <source>Sign in</source>
        <translation>Se connecter</translation>
    </message>
    <message id="SIGNIN_WARNING">
        <source>Reserved for authorised users</source>
        <translation>Réservé aux personnes autorisées</translation>
    </message>
    <message id="UI_ALERT_OK">
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message id="UI_TAB_STUDY">
        <source>Study</source>
        <translation>Examen</translation>
    </message>
    <message id="UI_TAB_DOCTOR">
        <source>Doctor</source>
        <translation>Médecin</translation>
    </message>
    <message id="UI_TAB_RADIOLOGIST">
        <source>Radiologist</source>
        <translation>Radiologue</translation>
    </message>
    <message id="UI_TAB_SETTINGS">
        <source>Settings</source>
        <translation>Réglages</translation>
    </message>
    <message id="UI_SETTINGS_TITLE">
        <source>Settings</source>
        <translation>Réglages</translation>
    </message>
    <message id="UI_SETTINGS_SERVER">
        <source>Server</source>
        <translation>Serveur</translation>
    </message>
    <message id="UI_SETTINGS_SERVER_CAPTION">
        <source>server address</source>
        <translation>adresse du serveur</translation>
    </message>
    <message id="UI_SETTINGS_BOOKMARKS">
        <source>Bookmarked series only</source>
        <translation>Séries marquées seulement</translation>
    </message>
    <message id="UI_SETTINGS_DEMO">
        <source>Demo mode</source>
        <translation>Mode démonstration</translation>
    </message>
    <message id="UI_SETTINGS_SSL">
        <source>Try https first</source>
        <translation>Essayer https d'abord</translation>
    </message>
    <message id="UI_SETTINGS_LANGUAGE">
        <source>Language</source>
        <translation>Langue</translation>
    </message>
    <message id="UI_SETTINGS_VERSION">
        <source>Version</source>
        <translation>Version</translation>
    </message>
    <message id="UI_SETTINGS_CLEAR_CACHE">
        <source>Clear the cache and quit</source>
        <translation>Vider le cache et quitter</translation>
    </message>
    <message id="UI_TOGGLE_ON">
        <source>ON</source>
        <translation>OUI</translation>
    </message>
    <message id="UI_TOGGLE_OFF">
        <source>OFF</source>
        <translation>NON</translation>
    </message>
    <message id="UI_NOT_BOOKMARKED">
        <source>Not bookmarked</source>
        <translation>Non marquée</translation>
    </message>
    <message id="UI_IMAGE_FAILED">
        <source>Image unavailable</source>
        <translation>Image indisponible</translation>
    </message>
    <message id="UI_IMAGES_FAILED">
        <source>%1 image(s) could not be loaded</source>
        <translation>%1 image(s) n'ont pas pu être chargée(s)</translation>
    </message>
    <message id="UI_TIP_BACK">
        <source>Back</source>
        <translation>Retour</translation>
    </message>
    <message id="UI_TIP_NEXT_BOARD">
        <source>Next series</source>
        <translation>Séries suivantes</translation>
    </message>
    <message id="UI_TIP_REPORT">
        <source>Report</source>
        <translation>Compte rendu</translation>
    </message>
    <message id="UI_TIP_BOARD">
        <source>Back to the series</source>
        <translation>Retour aux séries</translation>
    </message>
    <message id="UI_TIP_PREVIOUS_SERIE">
        <source>Previous series</source>
        <translation>Série précédente</translation>
    </message>
    <message id="UI_TIP_NEXT_SERIE">
        <source>Next series</source>
        <translation>Série suivante</translation>
    </message>
    <message id="UI_TIP_TEXT_LARGER">
        <source>Larger text</source>
        <translation>Texte plus grand</translation>
    </message>
    <message id="UI_TIP_TEXT_SMALLER">
        <source>Smaller text</source>
        <translation>Texte plus petit</translation>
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
        <translation>Informations sur l'image</translation>
    </message>
</context>
</TS>
